#pragma once

#include <string>

#include "util/error.h"
#include "wire/framing.h"

namespace zelvane {

// The whole file; the path is UTF-8 (wide on Windows). Errors read "<system text> (os error N)".
Result<Bytes> read_whole_file(const std::string& path);

}  // namespace zelvane

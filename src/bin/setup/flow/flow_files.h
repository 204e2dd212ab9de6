// What the flow adds to the installer's file-system port.
#pragma once

#include <string>

#include "bin/setup/files/file_system.h"
#include "util/error.h"

namespace zelvane::setup {

// Whether the path's metadata can be read: something exists there.
bool path_exists(FileSystem& files, const std::string& path);

// The path and everything below it. A link is removed as itself and never entered.
Status remove_tree(FileSystem& files, const std::string& path);

}  // namespace zelvane::setup

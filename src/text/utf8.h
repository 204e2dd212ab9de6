// Checks and cuts on UTF-8 text from outside (environment, network names).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvane {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The first `count` Unicode scalar values of valid UTF-8 text (all of it when shorter).
std::string first_scalars(std::string_view valid_utf8, std::size_t count);

}  // namespace zelvane

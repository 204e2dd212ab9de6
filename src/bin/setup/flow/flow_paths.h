// Windows paths as UTF-8 text, taken apart into components: "\" and "/" both separate them,
// doubled and trailing separators do not count, a drive letter's case does not matter and every
// other name is compared exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::setup {

std::vector<std::string> path_components(std::string_view path);

// a and b joined by one backslash (none added when a already ends in a separator).
std::string join_path(std::string_view a, std::string_view b);

// The path without its last component; none for a root or a path of one component.
std::optional<std::string> parent_path(std::string_view path);

// The last component; empty when there is none.
std::string last_component(std::string_view path);

bool same_path(std::string_view a, std::string_view b);

// Whether inner's components begin with all of outer's (a path starts with itself).
bool path_starts_with(std::string_view inner, std::string_view outer);

// Component by component: negative, zero or positive like strcmp.
int compare_paths(std::string_view a, std::string_view b);

}  // namespace zelvane::setup

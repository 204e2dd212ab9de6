// Windows paths as UTF-8 text, compared by their components: "\" and "/" both separate them,
// doubled and trailing separators do not count, a drive letter's case does not matter and every
// other name is compared exactly, case included. A path that starts with a separator keeps that
// as its first component, so "\a" and "a" differ.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::setup {

std::vector<std::string> path_components(std::string_view path);

// a and b joined by one backslash; none is added when a is empty or already ends in a separator.
std::string join_path(std::string_view a, std::string_view b);

// The text of the path without its last component (a drive keeps its root: "C:\x" gives "C:\");
// none for a root or a single component.
std::optional<std::string> parent_path(std::string_view path);

// The last component; empty when there is none.
std::string last_component(std::string_view path);

bool same_path(std::string_view a, std::string_view b);

// Whether inner lies inside outer: inner's components begin with all of outer's (a path lies
// inside itself).
bool path_starts_with(std::string_view inner, std::string_view outer);

// Component by component, like strcmp: negative, zero or positive. A path sorts after every path
// that is a leading part of it, so descending order puts inner folders first.
int compare_paths(std::string_view a, std::string_view b);

}  // namespace zelvane::setup

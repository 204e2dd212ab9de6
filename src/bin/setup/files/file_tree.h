// Operations on whole paths and trees, made of the file-system port's single calls.
#pragma once

#include <string>
#include <string_view>

#include "bin/setup/files/file_system.h"
#include "util/error.h"

namespace zelvane::setup {

inline constexpr std::string_view kReparsePointInPath = "Installation path contains a reparse point";

// Whether the path's metadata can be read: something exists there.
bool path_exists(FileSystem& files, const std::string& path);

// The path and everything below it. A link is removed as itself and never entered.
Status remove_tree(FileSystem& files, const std::string& path);

// The path and each of its parents up to the root, read without following links: a link or
// junction anywhere on the way fails, and so does a path whose attributes cannot be read.
Status ensure_no_reparse_points(FileSystem& files, std::string_view path);

}  // namespace zelvane::setup

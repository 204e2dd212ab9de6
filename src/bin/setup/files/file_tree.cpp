/*
 * Walks a tree downward to delete it and a path upward to look for links, deciding each step from
 * attributes that describe the path itself and not a link's target.
 */
#include "bin/setup/files/file_tree.h"

#include "bin/setup/core/paths.h"

namespace zelvane::setup {

bool path_exists(FileSystem& files, const std::string& path) {
  return files.attributes(path).has_value();
}

Status remove_tree(FileSystem& files, const std::string& path) {
  Result<std::uint32_t> attributes = files.attributes(path);
  if (!attributes) return std::unexpected(attributes.error());
  const bool folder = (*attributes & kFileAttributeDirectory) != 0;
  // A link to a folder carries both bits; listing it would delete the contents of its target.
  if (folder && (*attributes & kFileAttributeReparsePoint) == 0) {
    Result<std::vector<DirEntry>> entries = files.list_dir(path);
    if (!entries) return std::unexpected(entries.error());
    // Children go first because remove_dir takes only an empty folder. The first error ends the
    // walk, and what was deleted before it stays deleted.
    for (const DirEntry& entry : *entries) {
      if (Status s = remove_tree(files, join_path(path, entry.name)); !s) return s;
    }
  }
  return folder ? files.remove_dir(path) : files.delete_file(path);
}

Status ensure_no_reparse_points(FileSystem& files, std::string_view path) {
  std::optional<std::string> at = std::string(path);
  while (at) {
    Result<std::uint32_t> attributes = files.attributes(*at);
    if (!attributes) return std::unexpected(attributes.error());
    if ((*attributes & kFileAttributeReparsePoint) != 0) return fail(std::string(kReparsePointInPath));
    at = parent_path(*at);
  }
  return {};
}

}  // namespace zelvane::setup

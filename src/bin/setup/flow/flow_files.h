// The file-system port as the flow uses it, until it is shared with staging.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/error.h"

namespace zelvane::setup {

inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeReparsePoint = 0x400;

enum class FileKind { unreadable, regular, other };

struct DirEntry {
  std::string name;
  bool is_directory = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual Result<std::uint32_t> attributes(const std::string& path) = 0;
  virtual FileKind kind(const std::string& path) = 0;
  virtual Status create_dir(const std::string& path) = 0;
  virtual Status create_dir_all(const std::string& path) = 0;
  virtual Result<std::vector<DirEntry>> list_dir(const std::string& path) = 0;
  virtual Status copy_file(const std::string& from, const std::string& to) = 0;
  virtual Status write_file(const std::string& path, std::span<const std::uint8_t> bytes) = 0;
  virtual Result<std::string> read_file(const std::string& path) = 0;
  virtual Result<std::string> running_program_path() = 0;
  // MoveFileExW with MOVEFILE_REPLACE_EXISTING: a rename on one volume.
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  virtual Status delete_file(const std::string& path) = 0;
  // One empty folder (or a link to a folder, which is removed as itself).
  virtual Status remove_dir(const std::string& path) = 0;
};

// Whether the path's metadata can be read: something exists there.
bool path_exists(FileSystem& files, const std::string& path);

// The path and everything below it. A link is removed as itself and never entered.
Status remove_tree(FileSystem& files, const std::string& path);

}  // namespace zelvane::setup

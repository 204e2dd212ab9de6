// The installer's file operations (staging, the driver's configuration, the commit and the flow),
// behind one port so a test can fail any one of them or hand back other bytes than were written.
// Paths are UTF-8 text in Windows form; every failure carries the system's file error
// ("... (os error N)"). The Windows side is WinFileSystem (flow_win/registration_win.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/error.h"

namespace zelvane::setup {

inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeReparsePoint = 0x400;

// What a path names once links are followed.
enum class FileKind { unreadable, regular, other };

struct DirEntry {
  std::string name;
  bool is_directory = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The attributes of the path itself: a link is examined, not followed (GetFileAttributesW).
  virtual Result<std::uint32_t> attributes(const std::string& path) = 0;
  // What the path names, links followed; unreadable when it does not exist or cannot be examined.
  virtual FileKind kind(const std::string& path) = 0;
  // One folder, not its parents; fails when something exists there.
  virtual Status create_dir(const std::string& path) = 0;
  // The folder and every missing folder above it.
  virtual Status create_dir_all(const std::string& path) = 0;
  // The entries of a folder without "." and "..", in the order the system lists them.
  virtual Result<std::vector<DirEntry>> list_dir(const std::string& path) = 0;
  // Content and attributes; an existing file at `to` is replaced.
  virtual Status copy_file(const std::string& from, const std::string& to) = 0;
  // Creates the file or replaces its content.
  virtual Status write_file(const std::string& path, std::span<const std::uint8_t> bytes) = 0;
  virtual Result<std::string> read_file(const std::string& path) = 0;
  // The path of the running program's own executable.
  virtual Result<std::string> running_program_path() = 0;
  // MoveFileExW with MOVEFILE_REPLACE_EXISTING: a rename on one volume.
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  virtual Status delete_file(const std::string& path) = 0;
  // One empty folder (or a link to a folder, which is removed as itself).
  virtual Status remove_dir(const std::string& path) = 0;
};

}  // namespace zelvane::setup

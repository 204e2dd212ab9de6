// The file operations that the commit and the setup flow make, behind a port so that a test can
// fail any one of them on demand. Paths are UTF-8 text in Windows form.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "util/error.h"

namespace zelvane::setup {

inline constexpr std::uint32_t kReparsePointAttribute = 0x400;

class FlowFiles {
 public:
  virtual ~FlowFiles() = default;
  // Whether the path's metadata can be read (something exists there).
  virtual bool exists(const std::string& path) = 0;
  // The attributes of the path itself, links not followed.
  virtual Result<std::uint32_t> attributes(const std::string& path) = 0;
  // A rename on one volume that replaces an existing file.
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  // Create or truncate, then write every byte.
  virtual Status write_file(const std::string& path, std::span<const std::uint8_t> bytes) = 0;
  virtual Result<std::string> read_file(const std::string& path) = 0;
  virtual Status create_dir(const std::string& path) = 0;
  virtual Status create_dir_all(const std::string& path) = 0;
  virtual Status remove_dir_all(const std::string& path) = 0;
  virtual Status delete_file(const std::string& path) = 0;
  virtual Status remove_dir(const std::string& path) = 0;
};

}  // namespace zelvane::setup

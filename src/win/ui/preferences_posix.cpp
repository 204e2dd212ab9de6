// The native (test) build's file steps: fsync before rename, so that a crash leaves either the
// old file or the complete new one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "win/common/win_error_text.h"
#include "win/ui/preferences.h"

namespace zelvane {
namespace {

Error errno_error(int code) {
  IoKind kind = code == ENOENT ? IoKind::not_found
                : (code == EACCES || code == EPERM) ? IoKind::permission_denied
                                                     : IoKind::other;
  return Error::io(kind, code, win::os_error_text(std::strerror(code), static_cast<std::uint32_t>(code)));
}

Status write_new(const std::filesystem::path& path, std::string_view bytes) {
  // The file holds credentials, so a new one is readable by its owner only, and the rename carries
  // that mode to the target. An existing temporary file keeps its own mode.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_error(errno));
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked: if 60 of 100 are taken, the loop goes on with the
    // remaining 40.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved before close can change it, and a write of 0 bytes becomes EIO instead of
      // looping forever.
      int code = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(errno_error(code));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) {
    int code = errno;
    ::close(fd);
    return std::unexpected(errno_error(code));
  }
  // Some file systems report a delayed write error only on close.
  if (::close(fd) != 0) return std::unexpected(errno_error(errno));
  return {};
}

Status replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno_error(errno));
  return {};
}

void remove_file(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace

const FileReplaceOps& system_file_ops() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const FileReplaceOps ops{write_new, replace, remove_file};
  return ops;
}

std::optional<std::filesystem::path> local_app_data_folder() {
  if (const char* value = std::getenv("LOCALAPPDATA")) return std::filesystem::path(value);
  return std::nullopt;
}

}  // namespace zelvane

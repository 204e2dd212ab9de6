/*
 * Reads a whole file into memory and reports failures with the path and the system's error text.
 * The size found by seeking only serves to reserve memory; the read loop alone decides where the
 * file ends.
 */
#include "session/file_read.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace zelvane {
namespace {

Error os_error(int code) {
  // A missing file on Linux reads "No such file or directory (os error 2)"; only ENOENT gets a
  // kind of its own.
  return Error::io(code == ENOENT ? IoKind::not_found : IoKind::other, code,
                   std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Result<Bytes> read_whole_file(const std::string& path) {
  // Going through u8string makes the path count as UTF-8 whatever the locale, and gives _wfopen
  // its wide form on Windows.
  std::filesystem::path p(std::u8string(path.begin(), path.end()));
  // Cleared so that an old code isn't reported; if the open fails without setting one, EIO is
  // used.
  errno = 0;
#ifdef _WIN32
  std::unique_ptr<std::FILE, FileCloser> file(_wfopen(p.c_str(), L"rb"));
#else
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(p.c_str(), "rb"));
#endif
  if (!file) return fail("Could not open " + path, os_error(errno ? errno : EIO));
  Bytes data;
  // Fixtures can be hundreds of megabytes: size the buffer once when the size is known.
  if (std::fseek(file.get(), 0, SEEK_END) == 0) {
    long size = std::ftell(file.get());
    // A failed ftell gives -1 and is skipped like an empty file; the buffer then grows as it is
    // filled.
    if (size > 0) data.reserve(static_cast<std::size_t>(size));
    std::fseek(file.get(), 0, SEEK_SET);
  }
  std::uint8_t buffer[65536];
  while (true) {
    std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    data.insert(data.end(), buffer, buffer + n);
    // A short read means end or error, and ferror tells which. 70000 bytes arrive as 65536 and
    // 4464; a file of exactly 65536 takes a second read that returns 0.
    if (n < sizeof buffer) {
      if (std::ferror(file.get())) return fail("Could not read " + path, os_error(errno ? errno : EIO));
      break;
    }
  }
  return data;
}

}  // namespace zelvane

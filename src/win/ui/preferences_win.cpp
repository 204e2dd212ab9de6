// Windows file steps of a save, and the LOCALAPPDATA lookup. Paths stay wide throughout so that
// a user folder outside the ANSI code page still works.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "win/common/scoped_handle.h"
#include "win/common/win_error.h"
#include "win/ui/preferences.h"

namespace zelvane {
namespace {

Error last_file_error() { return win::os_file_error(GetLastError()); }

Status write_new(const std::filesystem::path& path, std::string_view bytes) {
  win::ScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(last_file_error());
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) {
      return std::unexpected(last_file_error());
    }
    if (written == 0) return std::unexpected(win::os_file_error(ERROR_WRITE_FAULT));
    bytes.remove_prefix(written);
  }
  // The move below is written through; the data it points at must be on disk first.
  if (!FlushFileBuffers(file.get())) return std::unexpected(last_file_error());
  HANDLE h = file.release();
  if (!CloseHandle(h)) return std::unexpected(last_file_error());
  return {};
}

Status replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(last_file_error());
  }
  return {};
}

void remove_file(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }

// The variable's value, or none when it is not set. GetEnvironmentVariableW returns 0 both for an
// unset and for an empty variable; only the last error tells them apart.
std::optional<std::wstring> environment_value(const wchar_t* name) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n);
  }
}

}  // namespace

const FileReplaceOps& system_file_ops() {
  static const FileReplaceOps ops{write_new, replace, remove_file};
  return ops;
}

std::optional<std::filesystem::path> local_app_data_folder() {
  if (auto value = environment_value(L"LOCALAPPDATA")) return std::filesystem::path(*value);
  return std::nullopt;
}

}  // namespace zelvane

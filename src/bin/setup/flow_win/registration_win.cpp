#include "bin/setup/flow_win/registration_win.h"

#include <shlobj.h>

#include <vector>

#include "bin/setup/core/paths.h"
#include "bin/setup/files/busy_retry.h"
#include "bin/setup/flow/registration.h"
#include "win/common/registry_key.h"
#include "win/common/scoped_handle.h"
#include "win/common/wide.h"
#include "win/common/win_error.h"

namespace zelvane::setup {
namespace {

using win::wide_from_utf8;

using win::registry_error;
using win::ScopedRegistryKey;

Error last_file_error() { return win::os_file_error(GetLastError()); }

// Takes the API call as its argument, so GetLastError is read right after that call, before
// another one can overwrite the code.
Status file_status(BOOL ok) {
  if (!ok) return std::unexpected(last_file_error());
  return {};
}

// wchar_t is 16 bits wide on Windows, so this copies UTF-16 units one by one and leaves unpaired
// surrogates for the later conversion to judge.
std::u16string as_u16(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }

// Windows refuses to replace a file that is read-only, hidden or system when it is opened with
// CREATE_ALWAYS and FILE_ATTRIBUTE_NORMAL, to copy onto it, and to delete a read-only one; an
// earlier tree's such file reaches the stage with its attributes through the tree copy. Those
// three are cleared first; a file that is not there, or a folder, is left to the call itself.
void clear_blocking_attributes(const std::wstring& path) {
  constexpr DWORD kBlocking = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return;
  if ((attributes & kBlocking) == 0) return;
  const DWORD rest = attributes & ~kBlocking;
  SetFileAttributesW(path.c_str(), rest == 0 ? FILE_ATTRIBUTE_NORMAL : rest);
}

}  // namespace

Result<std::string> known_folder_path(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &path);
  // The buffer is the caller's to free on failure as well.
  std::u16string units;
  if (SUCCEEDED(hr) && path != nullptr) units = as_u16(path);
  CoTaskMemFree(path);
  if (FAILED(hr)) return std::unexpected(win::hresult_error(hr));
  return strict_utf8_from_utf16(units);
}

Result<std::optional<std::string>> read_registered_location(FileSystem& files) {
  std::vector<wchar_t> buffer(kRegistryBufferUnits, L'\0');
  // In bytes, not units: 32,768 units of 2 bytes make 65,536.
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  const std::wstring key = wide_from_utf8(UNINSTALL_KEY);
  const LSTATUS code = RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"InstallLocation",
                                    RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr, buffer.data(), &size);
  // Only a missing key or value means that nothing is installed. Any other code, such as a wrong
  // type or a value too long for the buffer, is an error, so a damaged entry is not mistaken for a
  // new installation.
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
  if (code != ERROR_SUCCESS) return std::unexpected(registry_error(code));
  // The whole zero-filled buffer is passed on, not the returned size; the check ends the text at
  // its first NUL.
  std::u16string_view units(reinterpret_cast<const char16_t*>(buffer.data()), buffer.size());
  Result<std::string> location = check_registered_location(
      units, files, [] { return known_folder_path(FOLDERID_ProgramFiles); });
  if (!location) return std::unexpected(location.error());
  return std::optional<std::string>(std::move(*location));
}

Status write_uninstall_entry(std::string_view product_name, const std::string& install_folder,
                             std::string_view version) {
  HKEY raw = nullptr;
  const std::wstring key_name = wide_from_utf8(UNINSTALL_KEY);
  LSTATUS code = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &raw, nullptr);
  if (code != ERROR_SUCCESS) return std::unexpected(registry_error(code));
  ScopedRegistryKey key(raw);
  // The first value that fails ends the loop, and those set before it stay in the registry.
  for (const UninstallValue& value : uninstall_entry_values(product_name, install_folder, version)) {
    const std::wstring name = wide_from_utf8(value.name);
    const std::wstring data = wide_from_utf8(value.data);
    // For the data 0.4.5 this gives (5 + 1) * 2 = 12 bytes.
    const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));  // with its NUL
    code = RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    if (code != ERROR_SUCCESS) return std::unexpected(registry_error(code));
  }
  return {};
}

Status delete_uninstall_entry() {
  const std::wstring key = wide_from_utf8(UNINSTALL_KEY);
  const LSTATUS code = RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
  if (code != ERROR_SUCCESS) return std::unexpected(registry_error(code));
  return {};
}

Result<std::uint32_t> WinFileSystem::attributes(const std::string& path) {
  // GetFileAttributesW reports a link's own attributes; it does not follow it.
  const DWORD attributes = GetFileAttributesW(wide_from_utf8(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(last_file_error());
  return static_cast<std::uint32_t>(attributes);
}

Status WinFileSystem::rename(const std::string& from, const std::string& to) {
  const std::wstring source = wide_from_utf8(from);
  const std::wstring target = wide_from_utf8(to);
  return retry_while_busy(
      [&] { return file_status(MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)); },
      [](int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); });
}

Status WinFileSystem::write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::wstring target = wide_from_utf8(path);
  clear_blocking_attributes(target);
  win::ScopedKernelHandle file(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(last_file_error());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) {
      return std::unexpected(last_file_error());
    }
    if (written == 0) return std::unexpected(win::os_file_error(ERROR_WRITE_FAULT));
    done += written;
  }
  return {};
}

Result<std::string> WinFileSystem::read_file(const std::string& path) {
  win::ScopedKernelHandle file(CreateFileW(wide_from_utf8(path).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(last_file_error());
  std::string content;
  char chunk[65536];
  while (true) {
    DWORD got = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
      return std::unexpected(last_file_error());
    }
    // A successful read of zero bytes marks the end of the file.
    if (got == 0) break;
    content.append(chunk, got);
  }
  return content;
}

Status WinFileSystem::create_dir(const std::string& path) {
  return file_status(CreateDirectoryW(wide_from_utf8(path).c_str(), nullptr));
}

// Climbs to the nearest existing folder, then creates the missing ones on the way back down. A
// file standing in the way gives ERROR_ALREADY_EXISTS.
Status WinFileSystem::create_dir_all(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide_from_utf8(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    return std::unexpected(win::os_file_error(ERROR_ALREADY_EXISTS));
  }
  if (std::optional<std::string> parent = parent_path(path)) {
    if (Status s = create_dir_all(*parent); !s) return s;
  }
  // Another process may create the folder after the attribute check, so finding it there counts as
  // success.
  if (!CreateDirectoryW(wide_from_utf8(path).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return std::unexpected(last_file_error());
  }
  return {};
}

FileKind WinFileSystem::kind(const std::string& path) {
  // No read or write access is asked for, so a file in use can still be classified, and
  // FILE_FLAG_BACKUP_SEMANTICS is what lets a directory be opened. Unlike attributes, this follows
  // a link to its target.
  win::ScopedKernelHandle file(CreateFileW(wide_from_utf8(path).c_str(), 0,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                           nullptr));
  if (!file) return FileKind::unreadable;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) return FileKind::unreadable;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::other : FileKind::regular;
}

Result<std::vector<DirEntry>> WinFileSystem::list_dir(const std::string& path) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(wide_from_utf8(join_path(path, "*")).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return std::unexpected(last_file_error());
  std::vector<DirEntry> entries;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({win::utf8_from_wide(name.c_str(), name.size()),
                       (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(find, &entry));
  // Saved before FindClose can change it. Only ERROR_NO_MORE_FILES proves the listing complete;
  // any other code discards the entries.
  const DWORD end = GetLastError();
  FindClose(find);
  if (end != ERROR_NO_MORE_FILES) return std::unexpected(win::os_file_error(end));
  return entries;
}

Status WinFileSystem::copy_file(const std::string& from, const std::string& to) {
  const std::wstring target = wide_from_utf8(to);
  clear_blocking_attributes(target);
  return file_status(CopyFileW(wide_from_utf8(from).c_str(), target.c_str(), FALSE));
}

Result<std::string> WinFileSystem::running_program_path() {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A result equal to the buffer size means that the path was cut off.
  if (n == 0 || n >= buffer.size()) return std::unexpected(last_file_error());
  return win::utf8_from_wide(buffer.data(), n);
}

Status WinFileSystem::delete_file(const std::string& path) {
  const std::wstring target = wide_from_utf8(path);
  clear_blocking_attributes(target);
  return file_status(DeleteFileW(target.c_str()));
}

Status WinFileSystem::remove_dir(const std::string& path) {
  // RemoveDirectoryW refuses a folder that is not empty, so callers must delete the contents
  // first.
  return file_status(RemoveDirectoryW(wide_from_utf8(path).c_str()));
}

}  // namespace zelvane::setup

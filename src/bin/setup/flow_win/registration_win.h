// The Windows side of registration: known folders, the uninstall entry in the registry and the
// file operations of the commit and the flow. Each function is a thin layer of calls; the checks
// on what they return live in flow/registration.h.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <optional>
#include <string>
#include <string_view>

#include "bin/setup/files/file_tree.h"
#include "util/error.h"

namespace zelvane::setup {

// SHGetKnownFolderPath with flags 0 and no token; the text converted strictly.
Result<std::string> known_folder_path(REFKNOWNFOLDERID id);

// InstallLocation of the uninstall entry: none when the key or the value is missing, otherwise the
// checked, canonical install folder. Only REG_SZ is accepted: a REG_EXPAND_SZ is an error rather
// than a path expanded from the environment of whoever runs the installer.
Result<std::optional<std::string>> read_registered_location(FileSystem& files);

// Creates the key when needed and sets the six REG_SZ values in order; other values stay.
Status write_uninstall_entry(std::string_view product_name, const std::string& install_folder,
                             std::string_view version);

// RegDeleteTreeW of the whole key; a missing key is an error as well.
Status delete_uninstall_entry();

// The file operations on the real file system. Renames use MoveFileExW with
// MOVEFILE_REPLACE_EXISTING and are tried again while a scanner holds the folder
// (retry_while_busy); attributes are those of a link itself, never of its target.
class WinFileSystem : public FileSystem {
 public:
  Result<std::uint32_t> attributes(const std::string& path) override;
  Status rename(const std::string& from, const std::string& to) override;
  Status write_file(const std::string& path, std::span<const std::uint8_t> bytes) override;
  Result<std::string> read_file(const std::string& path) override;
  Status create_dir(const std::string& path) override;
  Status create_dir_all(const std::string& path) override;
  FileKind kind(const std::string& path) override;
  Result<std::vector<DirEntry>> list_dir(const std::string& path) override;
  Status copy_file(const std::string& from, const std::string& to) override;
  Result<std::string> running_program_path() override;
  Status delete_file(const std::string& path) override;
  Status remove_dir(const std::string& path) override;
};

}  // namespace zelvane::setup

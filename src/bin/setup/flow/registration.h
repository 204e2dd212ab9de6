// What the installer reads before it changes anything: where an installation is registered and
// its record, as checks over what Windows returned, so they are tested without Windows. The
// Windows layer (flow_win/registration_win.h) reads the registry and the known folders.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bin/setup/files/file_tree.h"
#include "text/utf16.h"
#include "util/error.h"
#include "util/json.h"

namespace zelvane::setup {

inline constexpr std::string_view UNINSTALL_KEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelvane";
inline constexpr std::string_view kPublisher = "Trevanquil";
// The registry read buffer: 65,536 bytes.
inline constexpr std::size_t kRegistryBufferUnits = 32768;

inline constexpr std::string_view kInvalidRegistryPathMessage = "Invalid install registry path";
inline constexpr std::string_view kOutsideProductFolderMessage =
    "Installed directory is outside the Zelvane folder";
inline constexpr std::string_view kInvalidInstallFolderMessage = "Invalid installation folder";
// The registered install folder from InstallLocation's buffer (the units RegGetValueW filled):
// text up to the first NUL, no reparse point on it or above it, directly in the product folder and
// named as a version. It comes back as the product folder joined with that name, so later
// comparisons and the running-program check see one canonical form whatever separators the value
// held.
Result<std::string> check_registered_location(
    std::u16string_view buffer, FileSystem& files,
    const std::function<Result<std::string>()>& program_files);

// zelvane-install.json of the install folder, read whole and checked.
Result<Json> read_install_record(FileSystem& files, const std::string& install_folder);

// The six values of the uninstall entry, in the order they are written.
struct UninstallValue {
  std::string_view name;
  std::string data;
};
std::vector<UninstallValue> uninstall_entry_values(std::string_view product_name,
                                                   const std::string& install_folder,
                                                   std::string_view version);

}  // namespace zelvane::setup

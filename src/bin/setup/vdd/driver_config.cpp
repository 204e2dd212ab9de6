/*
 * Handles the registry value that tells the driver where its settings folder is: sets it when
 * there is none, compares it with an install folder, and deletes it when it is ours and no device
 * is left. All three functions start from one read of the value and differ in how they treat a
 * read that fails.
 */
#include "bin/setup/vdd/driver_config.h"

#include "bin/setup/core/paths.h"
#include "bin/setup/vdd/driver_device.h"
#include "text/utf16.h"
#include "win/driver/driver_package.h"

namespace zelvane::setup {
namespace {

// Both codes mean that nobody has configured the driver: the value or the key that would hold it
// does not exist.
bool is_unset(std::uint32_t code) { return code == kErrorFileNotFound || code == kErrorPathNotFound; }

std::string driver_folder_of(std::string_view install_folder) {
  return join_path(install_folder, driver::kFolder);
}

}  // namespace

// config_folder is the folder that directly holds the settings file, while the two functions below
// take the install folder and append driver::kFolder themselves.
Result<bool> configure_driver_if_unconfigured(RegistryPort& registry, FileSystem& files,
                                              std::string_view config_folder,
                                              std::span<const std::uint8_t> settings_template) {
  const ConfigPathRead read = registry.read_config_path();
  // A value that exists is left alone, wherever it points, and no file is written.
  if (read.code == 0) return false;
  if (!is_unset(read.code)) return fail(std::string(kUnsafeConfigInspection) + std::to_string(read.code));
  // The file comes before the registry value, so the value never names a folder whose settings
  // could not be written.
  if (Status s = files.write_file(join_path(config_folder, driver::kSettingsFile), settings_template); !s) {
    return std::unexpected(std::move(s.error()));
  }
  if (Status s = registry.write_config_path(utf16_from_utf8(config_folder)); !s) {
    return std::unexpected(std::move(s.error()));
  }
  return true;
}

Result<bool> vddpath_points_at(RegistryPort& registry, std::string_view install_folder) {
  const ConfigPathRead read = registry.read_config_path();
  if (is_unset(read.code)) return false;
  if (read.code != 0) return std::unexpected(registry.system_error(read.code));
  // The text ends at the first NUL and the rest of the buffer is ignored. A buffer without one is
  // an error, not a path to guess at.
  const std::size_t end = read.buffer.find(u'\0');
  if (end == std::u16string::npos) return fail(std::string(kInvalidConfigPath));
  Result<std::string> value = strict_utf8_from_utf16(std::u16string_view(read.buffer).substr(0, end));
  if (!value) return std::unexpected(std::move(value.error()));
  return same_path(*value, driver_folder_of(install_folder));
}

Result<OwnedConfigRemoval> remove_owned_config(RegistryPort& registry, DevicePort& devices,
                                               std::string_view install_folder) {
  const ConfigPathRead read = registry.read_config_path();
  // Any failed read ends here as not_ours, so a value that could not be read is never deleted.
  if (read.code != 0) return OwnedConfigRemoval::not_ours;
  // Up to the first NUL, or the whole buffer; unpaired surrogates read as U+FFFD.
  const std::string value = utf8_from_utf16(read.buffer.data(), read.buffer.size());
  if (!same_path(value, driver_folder_of(install_folder))) return OwnedConfigRemoval::not_ours;
  // Asked only once the value is known to be ours. A device that is still present keeps its
  // configuration.
  Result<bool> present = find_driver_device(devices);
  if (!present) return std::unexpected(std::move(present.error()));
  if (*present) return OwnedConfigRemoval::kept_for_present_device;
  if (Status s = registry.delete_config_path(); !s) return std::unexpected(std::move(s.error()));
  return OwnedConfigRemoval::removed;
}

}  // namespace zelvane::setup

// Where the driver reads its vdd_settings.xml: the registry value VDDPATH. The installer sets it
// only where nobody has, tests whether it names an installation's driver folder, and removes it
// only while it still names that folder and no device runs the driver any more.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "bin/setup/files/file_system.h"
#include "bin/setup/vdd/device_port.h"
#include "bin/setup/vdd/registry_port.h"
#include "util/error.h"

namespace zelvane::setup {

inline constexpr std::string_view kUnsafeConfigInspection =
    "Could not safely inspect existing virtual driver configuration: ";
inline constexpr std::string_view kInvalidConfigPath = "Invalid display configuration path";

// When VDDPATH is not set: writes the template as vdd_settings.xml into config_folder, then sets
// VDDPATH to that folder, and gives true (the configuration is now the installer's). When it is
// set, whoever set it, gives false and writes nothing.
Result<bool> configure_driver_if_unconfigured(RegistryPort& registry, FileSystem& files,
                                              std::string_view config_folder,
                                              std::span<const std::uint8_t> settings_template);

// Whether VDDPATH names install_folder's driver folder (false when it is not set).
Result<bool> vddpath_points_at(RegistryPort& registry, std::string_view install_folder);

enum class OwnedConfigRemoval {
  removed,
  // VDDPATH is not set, cannot be read or names another folder: nothing changed.
  not_ours,
  // It names install_folder's driver folder, but a present device still runs the driver, so the
  // value, and the settings file it names, stay.
  kept_for_present_device,
};

Result<OwnedConfigRemoval> remove_owned_config(RegistryPort& registry, DevicePort& devices,
                                               std::string_view install_folder);

}  // namespace zelvane::setup

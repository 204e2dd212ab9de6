// The virtual display driver's device: whether any present display device runs the driver, the
// installer's own device made at OWNED_INSTANCE_ID with the driver from the install folder's INF,
// and that device removed again. Only the device is ever removed, never a driver package.
#pragma once

#include <string_view>

#include "bin/setup/vdd/device_port.h"
#include "util/error.h"

namespace zelvane::setup {

inline constexpr std::string_view kOwnedDeviceDescription = "Zelvane Virtual Display";
// Members looked at by find_driver_device: indices 0 to 4095.
inline constexpr std::uint32_t kDeviceSearchLimit = 4096;
// DriverPath's room, its terminating NUL included.
inline constexpr std::size_t kDriverPathUnits = 260;

inline constexpr std::string_view kDriverPathTooLong = "Driver path is too long";
inline constexpr std::string_view kOwnedDeviceMismatch = "Owned device hardware identity does not match";

// What install_virtual_display_driver did. A device of the driver that was already present is
// left alone and is not the installer's: only the two installed outcomes may be recorded as owned.
enum class DriverInstall { already_present, installed, installed_restart_required };

// Whether a present display device, whoever made it, carries the driver's hardware id.
Result<bool> find_driver_device(DevicePort& port);

// Makes the installer's device and installs the driver from inf_path (UTF-8) on it. A failure
// after the device was registered removes the device again before the error is returned.
Result<DriverInstall> install_virtual_display_driver(DevicePort& port, std::string_view inf_path);

// Removes the device at OWNED_INSTANCE_ID, but only when it carries the driver's hardware id.
Status remove_owned_device(DevicePort& port);

}  // namespace zelvane::setup

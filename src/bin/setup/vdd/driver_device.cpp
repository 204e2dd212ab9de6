/*
 * Takes setup's device jobs through DevicePort, each on a DeviceList of its own that is dropped on
 * return. Installing searches the present devices first, then creates and registers a new device
 * and hands it to a helper for the driver steps. Registration is the turning point: a failure
 * before it simply returns, a failure after it has to be undone with the class installer's remove
 * call. Errors from the port go back to the caller unchanged.
 */
#include "bin/setup/vdd/driver_device.h"

#include <string>

#include "text/utf16.h"
#include "win/driver/driver_package.h"
#include "win/monitors/display_rules.h"

namespace zelvane::setup {

Result<bool> find_driver_device(DevicePort& port) {
  Result<std::unique_ptr<DeviceList>> list = port.present_display_devices();
  if (!list) return std::unexpected(std::move(list.error()));
  // The bound keeps a list that never reports its end from looping for ever. After 4096 members
  // without a match the answer is false, not an error.
  for (std::uint32_t index = 0; index < kDeviceSearchLimit; ++index) {
    Result<bool> member = (*list)->select_member(index);
    if (!member) return std::unexpected(std::move(member.error()));
    if (!*member) return false;
    if (win::is_driver_hardware_id((*list)->hardware_ids())) return true;
  }
  return false;
}

namespace {

// Steps that follow the device's registration: when one fails, the device must not stay behind
// half made, so it is removed (a failure of that removal cannot be helped and is dropped).
Result<bool> install_on_registered_device(DeviceList& list, const std::u16string& inf_path) {
  // Each step runs only while status is good, so the first failure skips the rest and is the error
  // returned.
  Status status = list.read_install_params();
  // The NUL takes one unit: a path of 259 units makes 260 and passes, one of 260 makes 261 and
  // fails.
  if (status && inf_path.size() + 1 > kDriverPathUnits) status = fail(std::string(kDriverPathTooLong));
  if (status) status = list.write_single_inf_params(inf_path);
  if (status) status = list.build_compatible_drivers();
  if (status) status = list.select_first_compatible_driver();
  Result<bool> reboot = false;
  if (status) reboot = list.install_selected_driver();
  if (!status || !reboot) {
    (void)list.call_class_installer(ClassInstallerCall::remove);
    // If a step before the install failed, reboot still holds its initial false and has no error
    // to give, so status decides which of the two is read.
    return std::unexpected(status ? std::move(reboot.error()) : std::move(status.error()));
  }
  (void)list.destroy_compatible_drivers();
  return *reboot;
}

}  // namespace

Result<DriverInstall> install_virtual_display_driver(DevicePort& port, std::string_view inf_path) {
  Result<bool> present = find_driver_device(port);
  if (!present) return std::unexpected(std::move(present.error()));
  if (*present) return DriverInstall::already_present;

  Result<std::unique_ptr<DeviceList>> list = port.new_display_device_list();
  if (!list) return std::unexpected(std::move(list.error()));
  DeviceList& devices = **list;
  // The ids must be on the device before it is registered, because the driver is later matched
  // against them.
  if (Status s = devices.create_device(win::OWNED_INSTANCE_ID, kOwnedDeviceDescription); !s) {
    return std::unexpected(std::move(s.error()));
  }
  // A REG_MULTI_SZ of the one id: its NUL, then the list's closing NUL.
  std::u16string ids = utf16_from_utf8(driver::kDeviceHardwareId);
  ids.append(2, u'\0');
  if (Status s = devices.set_hardware_ids(ids); !s) return std::unexpected(std::move(s.error()));
  if (Status s = devices.call_class_installer(ClassInstallerCall::register_device); !s) {
    return std::unexpected(std::move(s.error()));
  }
  Result<bool> reboot = install_on_registered_device(devices, utf16_from_utf8(inf_path));
  if (!reboot) return std::unexpected(std::move(reboot.error()));
  return *reboot ? DriverInstall::installed_restart_required : DriverInstall::installed;
}

Status remove_owned_device(DevicePort& port) {
  Result<std::unique_ptr<DeviceList>> list = port.new_display_device_list();
  if (!list) return std::unexpected(std::move(list.error()));
  if (Status s = (*list)->open_device(win::OWNED_INSTANCE_ID); !s) return s;
  if (!win::is_driver_hardware_id((*list)->hardware_ids())) return fail(std::string(kOwnedDeviceMismatch));
  return (*list)->call_class_installer(ClassInstallerCall::remove);
}

}  // namespace zelvane::setup

// The SetupAPI calls with which the installer finds, makes and removes the virtual display
// driver's device, one method per call, so the order and the handling of every failure can be
// tested without Windows (fake_device_port.h). The Windows port is a thin layer: each method
// makes its call and turns a failure into the system's error text, nothing more.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace zelvane::setup {

enum class ClassInstallerCall { register_device, remove };

// One device information list of the display class, and the one device of it that the list
// currently works on (the last member selected, or the device created or opened). Destroying the
// object destroys the list.
class DeviceList {
 public:
  virtual ~DeviceList() = default;

  // SetupDiEnumDeviceInfo: true when a member with that index exists and is now current, false
  // when there are no more members.
  virtual Result<bool> select_member(std::uint32_t index) = 0;
  // The current device's hardware ids, as read_hardware_ids reads them (none when unreadable).
  virtual std::vector<std::string> hardware_ids() = 0;

  // SetupDiCreateDeviceInfoW with instance_id as the device's whole instance id (flags 0).
  virtual Status create_device(std::string_view instance_id, std::string_view description) = 0;
  // SetupDiOpenDeviceInfoW (flags 0).
  virtual Status open_device(std::string_view instance_id) = 0;
  // SetupDiSetDeviceRegistryPropertyW(SPDRP_HARDWAREID): multi_sz holds every unit, both
  // terminating NULs included.
  virtual Status set_hardware_ids(std::u16string_view multi_sz) = 0;
  virtual Status call_class_installer(ClassInstallerCall call) = 0;

  // SetupDiGetDeviceInstallParamsW; the parameters are kept for the write below.
  virtual Status read_install_params() = 0;
  // Adds DI_ENUMSINGLEINF to the kept parameters, puts inf_path (at most 259 units) into
  // DriverPath and calls SetupDiSetDeviceInstallParamsW.
  virtual Status write_single_inf_params(std::u16string_view inf_path) = 0;
  // SetupDiBuildDriverInfoList(SPDIT_COMPATDRIVER).
  virtual Status build_compatible_drivers() = 0;
  // SetupDiEnumDriverInfoW(SPDIT_COMPATDRIVER, 0): that driver becomes the one to install.
  virtual Status select_first_compatible_driver() = 0;
  // DiInstallDevice with the selected driver and no window; gives whether Windows asks for a
  // restart.
  virtual Result<bool> install_selected_driver() = 0;
  // SetupDiDestroyDriverInfoList(SPDIT_COMPATDRIVER).
  virtual Status destroy_compatible_drivers() = 0;
};

class DevicePort {
 public:
  virtual ~DevicePort() = default;
  // SetupDiGetClassDevsW(display class, DIGCF_PRESENT).
  virtual Result<std::unique_ptr<DeviceList>> present_display_devices() = 0;
  // SetupDiCreateDeviceInfoList(display class): an empty list.
  virtual Result<std::unique_ptr<DeviceList>> new_display_device_list() = 0;
};

// SetupAPI itself, and DiInstallDevice from newdev.dll of the system folder. Windows only.
std::unique_ptr<DevicePort> make_windows_device_port();

}  // namespace zelvane::setup

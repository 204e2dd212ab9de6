/*
 * Implements the device port on SetupAPI. The port opens a device information list, and the list
 * object owns it and keeps the current device, its install parameters and the chosen driver
 * between calls. Those structures tie the methods together: a device must be selected, created or
 * opened before the others work on it. For an installation the parameters are read before they are
 * written, then the compatible drivers are built, the first is selected and installed, and the
 * driver list is destroyed.
 */
#include <windows.h>

#include <setupapi.h>

#include <string>

#include "bin/setup/vdd/device_port.h"
#include "win/common/wide.h"
#include "win/common/win_error.h"
#include "win/monitors/displays.h"

namespace zelvane::setup {
namespace {

using win::last_win32_error;

// DiInstallDevice, which MinGW's import library does not export.
using DiInstallDeviceFn = BOOL(WINAPI*)(HWND, HDEVINFO, PSP_DEVINFO_DATA, PSP_DRVINFO_DATA_V2_W, DWORD, PBOOL);

// Library handles are null on failure, so null is the invalid value here, unlike the
// INVALID_HANDLE_VALUE of device lists.
struct LibraryTraits {
  using Handle = HMODULE;
  static Handle null() { return nullptr; }
  static bool is_valid(Handle h) { return h != nullptr; }
  static void close(Handle h) { FreeLibrary(h); }
};
using ScopedLibrary = win::ScopedHandle<LibraryTraits>;

class WindowsDeviceList final : public DeviceList {
 public:
  // Takes ownership of set. SetupAPI uses cbSize to tell the structure's version and refuses a
  // structure without it, so all three are set before any method can pass them on.
  explicit WindowsDeviceList(HDEVINFO set) : set_(set) {
    device_.cbSize = sizeof device_;
    params_.cbSize = sizeof params_;
    driver_.cbSize = sizeof driver_;
  }

  Result<bool> select_member(std::uint32_t index) override {
    // Enumerates into a local structure, so that reaching the end or failing leaves the current
    // device unchanged.
    SP_DEVINFO_DATA member{};
    member.cbSize = sizeof member;
    if (!SetupDiEnumDeviceInfo(set_.get(), index, &member)) {
      // The end of the list is an answer, not a failure. Callers can count the index up from 0
      // until they get false.
      if (GetLastError() == ERROR_NO_MORE_ITEMS) return false;
      return std::unexpected(last_win32_error());
    }
    device_ = member;
    return true;
  }

  std::vector<std::string> hardware_ids() override { return win::read_hardware_ids(set_.get(), device_); }

  Status create_device(std::string_view instance_id, std::string_view description) override {
    const std::wstring id = win::wide_from_utf8(instance_id);
    const std::wstring text = win::wide_from_utf8(description);
    // Fills device_, so the new device is at once the one that set_hardware_ids and
    // call_class_installer work on.
    if (!SetupDiCreateDeviceInfoW(set_.get(), id.c_str(), &win::kDisplayClassGuid, text.c_str(), nullptr, 0,
                                  &device_)) {
      return std::unexpected(last_win32_error());
    }
    return {};
  }

  Status open_device(std::string_view instance_id) override {
    const std::wstring id = win::wide_from_utf8(instance_id);
    // Adds the device to this list and makes it current, so the list may be an empty one from
    // new_display_device_list.
    if (!SetupDiOpenDeviceInfoW(set_.get(), id.c_str(), nullptr, 0, &device_)) {
      return std::unexpected(last_win32_error());
    }
    return {};
  }

  Status set_hardware_ids(std::u16string_view multi_sz) override {
    if (!SetupDiSetDeviceRegistryPropertyW(set_.get(), &device_, SPDRP_HARDWAREID,
                                           reinterpret_cast<const BYTE*>(multi_sz.data()),
                                           static_cast<DWORD>(multi_sz.size() * sizeof(char16_t)))) {
      return std::unexpected(last_win32_error());
    }
    return {};
  }

  Status call_class_installer(ClassInstallerCall call) override {
    const DI_FUNCTION function = call == ClassInstallerCall::register_device ? DIF_REGISTERDEVICE : DIF_REMOVE;
    if (!SetupDiCallClassInstaller(function, set_.get(), &device_)) return std::unexpected(last_win32_error());
    return {};
  }

  Status read_install_params() override {
    // Fills params_ with the device's present settings. Skipping this before
    // write_single_inf_params would write zeros over the flags that are already set.
    if (!SetupDiGetDeviceInstallParamsW(set_.get(), &device_, &params_)) return std::unexpected(last_win32_error());
    return {};
  }

  Status write_single_inf_params(std::u16string_view inf_path) override {
    // MAX_PATH is 260 and DriverPath holds that many units with its NUL, so 259 units fit and 260
    // are refused before anything is changed.
    if (inf_path.size() >= MAX_PATH) return std::unexpected(win::hresult_error(static_cast<long>(0x800700CEu)));
    // Limits the driver search to the one INF named in DriverPath. It must be written before
    // build_compatible_drivers, which reads it.
    params_.Flags |= DI_ENUMSINGLEINF;
    // copy adds no terminator, so the next line writes it. The cast holds because wchar_t is 16
    // bits wide on Windows.
    inf_path.copy(reinterpret_cast<char16_t*>(params_.DriverPath), inf_path.size());
    params_.DriverPath[inf_path.size()] = L'\0';
    if (!SetupDiSetDeviceInstallParamsW(set_.get(), &device_, &params_)) return std::unexpected(last_win32_error());
    return {};
  }

  Status build_compatible_drivers() override {
    if (!SetupDiBuildDriverInfoList(set_.get(), &device_, SPDIT_COMPATDRIVER)) {
      return std::unexpected(last_win32_error());
    }
    return {};
  }

  Status select_first_compatible_driver() override {
    // Index 0 of the list made by build_compatible_drivers. The result stays in driver_ for
    // install_selected_driver, so that call depends on this one.
    if (!SetupDiEnumDriverInfoW(set_.get(), &device_, SPDIT_COMPATDRIVER, 0, &driver_)) {
      return std::unexpected(last_win32_error());
    }
    return {};
  }

  Result<bool> install_selected_driver() override {
    // From the system folder only: a newdev.dll beside the installer (in a download folder)
    // must never be the one that is loaded.
    if (!newdev_) {
      // Loaded on the first installation and kept for later ones, since the function's address is
      // good only while the library stays loaded.
      newdev_.reset(LoadLibraryExW(L"newdev.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
      if (!newdev_) return std::unexpected(last_win32_error());
    }
    auto install = reinterpret_cast<DiInstallDeviceFn>(
        reinterpret_cast<void*>(GetProcAddress(newdev_.get(), "DiInstallDevice")));
    // GetProcAddress sets the last error when the name is missing, so the error text describes
    // that lookup.
    if (install == nullptr) return std::unexpected(last_win32_error());
    BOOL need_reboot = FALSE;
    if (!install(nullptr, set_.get(), &device_, &driver_, 0, &need_reboot)) {
      return std::unexpected(last_win32_error());
    }
    return need_reboot != FALSE;
  }

  Status destroy_compatible_drivers() override {
    if (!SetupDiDestroyDriverInfoList(set_.get(), &device_, SPDIT_COMPATDRIVER)) {
      return std::unexpected(last_win32_error());
    }
    return {};
  }

 private:
  // Destroyed last: the library goes only after the list no longer needs it.
  ScopedLibrary newdev_;
  // Declared after newdev_ because members are destroyed in reverse order.
  win::ScopedDeviceInfoList set_;
  SP_DEVINFO_DATA device_{};
  SP_DEVINSTALL_PARAMS_W params_{};
  SP_DRVINFO_DATA_V2_W driver_{};
};

class WindowsDevicePort final : public DevicePort {
 public:
  Result<std::unique_ptr<DeviceList>> present_display_devices() override {
    HDEVINFO set = SetupDiGetClassDevsW(&win::kDisplayClassGuid, nullptr, nullptr, DIGCF_PRESENT);
    // SetupAPI reports failure with INVALID_HANDLE_VALUE, not null, so a null test would let a
    // failed call through.
    if (set == INVALID_HANDLE_VALUE) return std::unexpected(last_win32_error());
    return std::make_unique<WindowsDeviceList>(set);
  }

  Result<std::unique_ptr<DeviceList>> new_display_device_list() override {
    HDEVINFO set = SetupDiCreateDeviceInfoList(&win::kDisplayClassGuid, nullptr);
    if (set == INVALID_HANDLE_VALUE) return std::unexpected(last_win32_error());
    // The new object owns the list from here on and destroys it with itself.
    return std::make_unique<WindowsDeviceList>(set);
  }
};

}  // namespace

std::unique_ptr<DevicePort> make_windows_device_port() { return std::make_unique<WindowsDevicePort>(); }

}  // namespace zelvane::setup

// A test device registered through SetupAPI at OWNED_INSTANCE_ID, the way the installer creates
// the driver's device, and removed again when the owner goes away however the test ends.
#pragma once

#include <windows.h>

#include <setupapi.h>

#include <string_view>

#include "win/common/wide.h"
#include "win/monitors/displays.h"

namespace zelvane::win {

class RegisteredDevice {
 public:
  // hardware_ids: a REG_MULTI_SZ, each id NUL-terminated, then one more NUL.
  explicit RegisteredDevice(std::u16string_view hardware_ids) {
    set_.reset(SetupDiCreateDeviceInfoList(&kDisplayClassGuid, nullptr));
    if (!set_) return;
    device_.cbSize = sizeof device_;
    const std::wstring id = wide_from_utf8(OWNED_INSTANCE_ID);
    if (!SetupDiCreateDeviceInfoW(set_.get(), id.c_str(), &kDisplayClassGuid, nullptr, nullptr, 0, &device_)) {
      error_ = GetLastError();
      return;
    }
    if (!SetupDiSetDeviceRegistryPropertyW(
            set_.get(), &device_, SPDRP_HARDWAREID, reinterpret_cast<const BYTE*>(hardware_ids.data()),
            static_cast<DWORD>(hardware_ids.size() * sizeof(char16_t)))) {
      error_ = GetLastError();
      return;
    }
    if (!SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set_.get(), &device_)) {
      error_ = GetLastError();
      return;
    }
    registered_ = true;
  }
  ~RegisteredDevice() {
    if (registered_) SetupDiCallClassInstaller(DIF_REMOVE, set_.get(), &device_);
  }
  RegisteredDevice(const RegisteredDevice&) = delete;
  RegisteredDevice& operator=(const RegisteredDevice&) = delete;

  HDEVINFO set() const { return set_.get(); }
  SP_DEVINFO_DATA& device() { return device_; }
  bool registered() const { return registered_; }
  DWORD error() const { return error_; }

 private:
  ScopedDeviceInfoList set_;
  SP_DEVINFO_DATA device_{};
  bool registered_ = false;
  DWORD error_ = 0;
};

}  // namespace zelvane::win

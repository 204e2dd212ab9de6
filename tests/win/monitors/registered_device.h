// A test device registered through SetupAPI at OWNED_INSTANCE_ID, the way the installer creates
// the driver's device, and removed again when the owner goes away however the test ends.
#pragma once

#include <windows.h>

#include <setupapi.h>

#include <string_view>

#include "win/common/wide.h"
#include "win/monitors/display_rules.h"

namespace zelvane::win {

inline constexpr GUID kDisplayClass = {
    0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

class RegisteredDevice {
 public:
  // hardware_ids: a REG_MULTI_SZ, each id NUL-terminated, then one more NUL.
  explicit RegisteredDevice(std::u16string_view hardware_ids) {
    set_ = SetupDiCreateDeviceInfoList(&kDisplayClass, nullptr);
    if (set_ == INVALID_HANDLE_VALUE) return;
    device_.cbSize = sizeof device_;
    const std::wstring id = wide_from_utf8(OWNED_INSTANCE_ID);
    if (!SetupDiCreateDeviceInfoW(set_, id.c_str(), &kDisplayClass, nullptr, nullptr, 0, &device_)) {
      error_ = GetLastError();
      return;
    }
    if (!SetupDiSetDeviceRegistryPropertyW(
            set_, &device_, SPDRP_HARDWAREID, reinterpret_cast<const BYTE*>(hardware_ids.data()),
            static_cast<DWORD>(hardware_ids.size() * sizeof(char16_t)))) {
      error_ = GetLastError();
      return;
    }
    if (!SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set_, &device_)) {
      error_ = GetLastError();
      return;
    }
    registered_ = true;
  }
  ~RegisteredDevice() {
    if (registered_) SetupDiCallClassInstaller(DIF_REMOVE, set_, &device_);
    if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
  }
  RegisteredDevice(const RegisteredDevice&) = delete;
  RegisteredDevice& operator=(const RegisteredDevice&) = delete;

  HDEVINFO set() const { return set_; }
  SP_DEVINFO_DATA& device() { return device_; }
  bool registered() const { return registered_; }
  DWORD error() const { return error_; }

 private:
  HDEVINFO set_ = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA device_{};
  bool registered_ = false;
  DWORD error_ = 0;
};

}  // namespace zelvane::win

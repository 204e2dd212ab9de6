// Under Wine on Xvfb: one 1920 x 1080 screen, no virtual display driver, and a SetupAPI that can
// create and register a root device, so the device test can stand in for the installer.
#include "win/monitors/displays.h"

#include <gtest/gtest.h>

#include <string>

#include "win/common/wide.h"

namespace zelvane::win {
namespace {

constexpr GUID kDisplayClass = {
    0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

TEST(EnumerateDisplays, FindsTheOneScreenAsAPrimaryOrdinaryOutput) {
  Result<std::vector<DisplayOutput>> outputs = enumerate_displays();
  ASSERT_TRUE(outputs.has_value()) << outputs.error().chain_text();
  ASSERT_EQ(outputs->size(), 1u);
  const DisplayOutput& d = outputs->front();
  EXPECT_TRUE(d.primary);
  EXPECT_FALSE(d.is_virtual);
  EXPECT_TRUE(d.device_name.starts_with("\\\\.\\DISPLAY")) << d.device_name;
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.width, 1920);
  EXPECT_EQ(d.height, 1080);
  EXPECT_NE(d.adapter.Get(), nullptr);
  EXPECT_NE(d.output.Get(), nullptr);
  EXPECT_NE(d.monitor, nullptr);
  // A second call builds its own factory and sees the same desktop.
  Result<std::vector<DisplayOutput>> again = enumerate_displays();
  ASSERT_TRUE(again.has_value());
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ(again->front().device_name, d.device_name);
}

TEST(EnableVirtualDisplay, WithoutTheDriverNothingIsEnumerated) {
  Result<std::string> name = enable_virtual_display({});
  ASSERT_FALSE(name.has_value());
  EXPECT_EQ(name.error().chain_text(), kNotEnumeratedMessage);
  Status prepared = prepare_virtual_display();
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error().chain_text(), kNotEnumeratedMessage);
}

// A registered root device at OWNED_INSTANCE_ID, removed again when the test ends however it ends.
class RegisteredDevice {
 public:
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

  bool registered() const { return registered_; }
  DWORD error() const { return error_; }

 private:
  HDEVINFO set_ = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA device_{};
  bool registered_ = false;
  DWORD error_ = 0;
};

TEST(VirtualDisplayInstalled, FollowsTheOwnedDeviceAndItsHardwareIds) {
  EXPECT_FALSE(virtual_display_installed());
  {
    // REG_MULTI_SZ: each id NUL-terminated, then one more NUL.
    RegisteredDevice device(std::u16string_view(u"Root\\WbzVDD\0WbzVDD\0", 20));
    ASSERT_TRUE(device.registered()) << "SetupAPI error " << device.error();
    EXPECT_TRUE(virtual_display_installed());
  }
  EXPECT_FALSE(virtual_display_installed());
  {
    RegisteredDevice device(std::u16string_view(u"Root\\WbzVDD2\0Root\\OtherVDD\0", 28));
    ASSERT_TRUE(device.registered()) << "SetupAPI error " << device.error();
    EXPECT_FALSE(virtual_display_installed());
  }
  EXPECT_FALSE(virtual_display_installed());
}

}  // namespace
}  // namespace zelvane::win

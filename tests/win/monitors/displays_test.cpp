// Under Wine on Xvfb: one 1920 x 1080 screen, no virtual display driver, and a SetupAPI that can
// create and register a root device, so the device test can stand in for the installer.
#include "win/monitors/displays.h"

#include <gtest/gtest.h>

#include <string>

#include "win/monitors/registered_device.h"

namespace zelvane::win {
namespace {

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

TEST(EnumerateDisplays, TheEdidFlagIsTheHeadersEdidIdsValidBit) {
  DISPLAYCONFIG_TARGET_DEVICE_NAME_FLAGS flags{};
  flags.edidIdsValid = 1;
  EXPECT_EQ(flags.value, kEdidIdsValidFlag);
  flags = {};
  flags.friendlyNameFromEdid = 1;
  flags.friendlyNameForced = 1;
  EXPECT_FALSE(edid_ids(flags.value, 0, 0).valid);
}

TEST(EnableVirtualDisplay, WithoutTheDriverNothingIsEnumerated) {
  Result<std::string> name = enable_virtual_display({});
  ASSERT_FALSE(name.has_value());
  EXPECT_EQ(name.error().chain_text(), kNotEnumeratedMessage);
  Status prepared = prepare_virtual_display();
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error().chain_text(), kNotEnumeratedMessage);
}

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

// The package's INF as SetupAPI reads it: for a device with the installer's hardware id, a driver
// list built from this INF alone must offer a compatible driver, and for another id none.
#include <gtest/gtest.h>

#include <string>

#include "win/monitors/registered_device.h"

namespace zelvane::win {
namespace {

std::wstring inf_path() {
  std::wstring path = wide_from_utf8(ZELVANE_DRIVER_INF_PATH);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// How many compatible drivers SetupAPI builds from the INF alone; -1 when a step fails.
int compatible_drivers(RegisteredDevice& device) {
  SP_DEVINSTALL_PARAMS_W params{};
  params.cbSize = sizeof params;
  if (!SetupDiGetDeviceInstallParamsW(device.set(), &device.device(), &params)) return -1;
  const std::wstring path = inf_path();
  if (path.size() >= MAX_PATH) return -1;
  path.copy(params.DriverPath, path.size());
  params.DriverPath[path.size()] = L'\0';
  params.Flags |= DI_ENUMSINGLEINF;
  if (!SetupDiSetDeviceInstallParamsW(device.set(), &device.device(), &params)) return -1;
  if (!SetupDiBuildDriverInfoList(device.set(), &device.device(), SPDIT_COMPATDRIVER)) return -1;
  int count = 0;
  SP_DRVINFO_DATA_W driver{};
  driver.cbSize = sizeof driver;
  while (SetupDiEnumDriverInfoW(device.set(), &device.device(), SPDIT_COMPATDRIVER, count, &driver)) {
    ++count;
  }
  SetupDiDestroyDriverInfoList(device.set(), &device.device(), SPDIT_COMPATDRIVER);
  return count;
}

TEST(DriverInf, OffersItsDriverForTheInstallersHardwareIdOnly) {
  {
    RegisteredDevice device(std::u16string_view(u"Root\\WbzVDD\0", 13));
    ASSERT_TRUE(device.registered()) << "SetupAPI error " << device.error();
    EXPECT_EQ(compatible_drivers(device), 1);
  }
  {
    RegisteredDevice device(std::u16string_view(u"Root\\OtherVDD\0", 15));
    ASSERT_TRUE(device.registered()) << "SetupAPI error " << device.error();
    EXPECT_EQ(compatible_drivers(device), 0);
  }
}

}  // namespace
}  // namespace zelvane::win

#include "bin/setup/vdd/driver_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bin/setup/vdd/fake_device_port.h"

namespace zelvane::setup {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::string_view kInf = "C:\\Program Files\\Zelvane\\.stage-1\\driver\\WbzVDD.inf";
const FakeDevicePort::Device kGpu{"PCI\\VEN_0000&DEV_0000\\00000000", {"PCI\\VEN_0000&DEV_0000"}};

const std::vector<std::string> kInstallCalls = {
    "present_list", "enum_member 0", "hardware_ids", "enum_member 1", "destroy_list",
    "new_list", "create_device ROOT\\ZELVANEVDD\\0000 | Zelvane Virtual Display",
    "set_hardware_ids Root\\WbzVDD<NUL><NUL>", "register", "read_params",
    "write_params C:\\Program Files\\Zelvane\\.stage-1\\driver\\WbzVDD.inf", "build_drivers",
    "select_driver", "install", "destroy_drivers", "destroy_list"};

TEST(InstallVirtualDisplayDriver, MakesTheOwnedDeviceWithTheCallsInOrder) {
  for (bool reboot : {false, true}) {
    FakeDevicePort port;
    port.present = {kGpu};
    port.reboot = reboot;
    Result<DriverInstall> outcome = install_virtual_display_driver(port, kInf);
    ASSERT_TRUE(outcome) << outcome.error().chain_text();
    EXPECT_EQ(*outcome, reboot ? DriverInstall::installed_restart_required : DriverInstall::installed);
    EXPECT_THAT(port.calls, ElementsAreArray(kInstallCalls));
    auto device = port.registered_device("ROOT\\ZELVANEVDD\\0000");
    ASSERT_TRUE(device);
    EXPECT_THAT(device->hardware_ids, ElementsAre("Root\\WbzVDD"));
  }
}

TEST(InstallVirtualDisplayDriver, APresentDeviceOfTheDriverIsReportedAndNothingIsMade) {
  FakeDevicePort port;
  port.present = {kGpu, {"ROOT\\DISPLAY\\0007", {"ROOT\\WBZVDD"}}};
  Result<DriverInstall> outcome = install_virtual_display_driver(port, kInf);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, DriverInstall::already_present);
  EXPECT_THAT(port.calls, ElementsAre("present_list", "enum_member 0", "hardware_ids", "enum_member 1",
                                      "hardware_ids", "destroy_list"));
  EXPECT_TRUE(port.registered.empty());
}

TEST(InstallVirtualDisplayDriver, AFailureAfterRegistrationRemovesTheDeviceAndOneBeforeItLeavesNothing) {
  struct Case {
    const char* step;
    bool registered_first;
  };
  const Case cases[] = {
      {"present_list", false}, {"enum_member", false},  {"new_list", false},     {"create_device", false},
      {"set_hardware_ids", false}, {"register", false}, {"read_params", true},   {"write_params", true},
      {"build_drivers", true}, {"select_driver", true}, {"install", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    FakeDevicePort port;
    port.failures.emplace(c.step, Error("Access is denied. (0x80070005)"));
    Result<DriverInstall> outcome = install_virtual_display_driver(port, kInf);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().chain_text(), "Access is denied. (0x80070005)");
    const auto count = [&](const char* call) { return std::count(port.calls.begin(), port.calls.end(), call); };
    EXPECT_EQ(count("remove"), c.registered_first ? 1 : 0);
    if (c.registered_first) {
      ASSERT_GE(port.calls.size(), 2u);
      EXPECT_EQ(port.calls[port.calls.size() - 2], "remove");
    }
    EXPECT_EQ(count("destroy_drivers"), 0);
    EXPECT_TRUE(port.registered.empty());
    // Every list that was made is destroyed again.
    const bool list_failed = std::string_view(c.step).ends_with("_list");
    EXPECT_EQ(count("destroy_list"), count("present_list") + count("new_list") - (list_failed ? 1 : 0));
  }
}

TEST(InstallVirtualDisplayDriver, TheInfPathMayHave259UnitsBeforeItsNul) {
  // UTF-16 units count, not bytes: "é" is two bytes of UTF-8 and one unit.
  const std::string prefix = "C:\\é\\";
  const std::string fits = prefix + std::string(259 - 5 - 4, 'a') + ".inf";
  const std::string too_long = prefix + std::string(260 - 5 - 4, 'a') + ".inf";

  FakeDevicePort ok_port;
  ASSERT_TRUE(install_virtual_display_driver(ok_port, fits));
  EXPECT_EQ(std::count(ok_port.calls.begin(), ok_port.calls.end(), "write_params " + fits), 1);

  FakeDevicePort port;
  Result<DriverInstall> outcome = install_virtual_display_driver(port, too_long);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().chain_text(), "Driver path is too long");
  EXPECT_THAT(std::vector<std::string>(port.calls.end() - 4, port.calls.end()),
              ElementsAre("register", "read_params", "remove", "destroy_list"));
  EXPECT_TRUE(port.registered.empty());
}

struct FindCase {
  const char* name;
  std::vector<FakeDevicePort::Device> present;
  bool expected;
};

TEST(FindDriverDevice, AnyPresentDeviceWithTheDriversIdCounts) {
  std::vector<FakeDevicePort::Device> last_examined(4096, kGpu);
  last_examined.back() = {"ROOT\\X\\1", {"wbzvdd"}};
  std::vector<FakeDevicePort::Device> beyond_the_limit(4096, kGpu);
  beyond_the_limit.push_back({"ROOT\\X\\1", {"Root\\WbzVDD"}});
  const FindCase cases[] = {
      {"none", {}, false},
      {"only the GPU", {kGpu}, false},
      {"foreign device, upper case", {kGpu, {"ROOT\\OTHER\\0000", {"ROOT\\WBZVDD"}}}, true},
      {"bare id among others", {{"ROOT\\X\\1", {"Other", "WbzVDD"}}}, true},
      {"an id with more after it", {{"ROOT\\X\\1", {"Root\\WbzVDD2"}}}, false},
      {"no ids readable", {{"ROOT\\X\\1", {}}}, false},
      {"member 4095", last_examined, true},
      {"member 4096 is not examined", beyond_the_limit, false},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDevicePort port;
    port.present = c.present;
    Result<bool> found = find_driver_device(port);
    ASSERT_TRUE(found) << found.error().chain_text();
    EXPECT_EQ(*found, c.expected);
    EXPECT_EQ(port.calls.back(), "destroy_list");
  }
}

TEST(FindDriverDevice, AnEnumerationFailureIsAnErrorAndTheListIsDestroyed) {
  FakeDevicePort port;
  port.present = {kGpu, kGpu};
  port.member_error_at = 1;
  Result<bool> found = find_driver_device(port);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message(), "member error");
  EXPECT_EQ(port.calls.back(), "destroy_list");
}

TEST(RemoveOwnedDevice, RemovesOnlyADeviceThatCarriesTheDriversId) {
  FakeDevicePort ours;
  ours.registered = {{"ROOT\\ZELVANEVDD\\0000", {"Root\\WbzVDD"}}};
  ASSERT_TRUE(remove_owned_device(ours));
  EXPECT_THAT(ours.calls, ElementsAre("new_list", "open_device ROOT\\ZELVANEVDD\\0000", "hardware_ids", "remove",
                                      "destroy_list"));
  EXPECT_TRUE(ours.registered.empty());

  FakeDevicePort other;
  other.registered = {{"ROOT\\ZELVANEVDD\\0000", {"Root\\SomethingElse"}}};
  Status mismatch = remove_owned_device(other);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().chain_text(), "Owned device hardware identity does not match");
  EXPECT_EQ(other.registered.size(), 1u);

  FakeDevicePort gone;
  gone.failures.emplace("open_device", Error("(0xE000020B)"));
  Status missing = remove_owned_device(gone);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain_text(), "(0xE000020B)");
}

}  // namespace
}  // namespace zelvane::setup

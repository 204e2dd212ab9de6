#include "bin/setup/vdd/driver_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bin/setup/files/fake_file_system.h"
#include "bin/setup/vdd/fake_device_port.h"
#include "bin/setup/vdd/fake_registry_port.h"

namespace zelvane::setup {
namespace {

using ::testing::ElementsAre;

constexpr std::string_view kInstall = "C:\\Program Files\\Zelvane\\0.4.5";
constexpr std::string_view kDriverFolder = "C:\\Program Files\\Zelvane\\0.4.5\\driver";
const std::string kTemplate = "<vdd_settings><count>3</count></vdd_settings>";

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ConfigureDriver, AnUnsetLocationGetsTheTemplateAndThenTheValue) {
  for (std::uint32_t unset : {kErrorFileNotFound, kErrorPathNotFound}) {
    FakeRegistryPort registry;
    registry.read_code = unset;
    FakeFileSystem files;
    files.add_dir(std::string(kDriverFolder));
    Result<bool> owned = configure_driver_if_unconfigured(registry, files, kDriverFolder, bytes_of(kTemplate));
    ASSERT_TRUE(owned) << owned.error().chain_text();
    EXPECT_TRUE(*owned);
    EXPECT_EQ(files.content(std::string(kDriverFolder) + "\\vdd_settings.xml"), kTemplate);
    EXPECT_THAT(registry.calls, ElementsAre("read", "write " + std::string(kDriverFolder)));
  }
}

TEST(ConfigureDriver, AnyExistingLocationIsLeftAloneAndAnUnreadableOneStops) {
  FakeFileSystem files;
  files.add_dir(std::string(kDriverFolder));

  FakeRegistryPort set;
  set.set("D:\\Somebody\\Else");
  Result<bool> owned = configure_driver_if_unconfigured(set, files, kDriverFolder, bytes_of(kTemplate));
  ASSERT_TRUE(owned);
  EXPECT_FALSE(*owned);

  // A REG_EXPAND_SZ value is refused by the read (ERROR_UNSUPPORTED_TYPE), not taken as unset.
  FakeRegistryPort expand;
  expand.read_code = 1630;
  Result<bool> refused = configure_driver_if_unconfigured(expand, files, kDriverFolder, bytes_of(kTemplate));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain_text(), "Could not safely inspect existing virtual driver configuration: 1630");

  EXPECT_TRUE(files.writes.empty());
  EXPECT_THAT(set.calls, ElementsAre("read"));
  EXPECT_THAT(expand.calls, ElementsAre("read"));
}

TEST(ConfigureDriver, FailuresAreReturnedAndAWrittenFileStays) {
  FakeFileSystem files;
  files.add_dir(std::string(kDriverFolder));
  const std::string settings = std::string(kDriverFolder) + "\\vdd_settings.xml";

  FakeRegistryPort registry;
  registry.write_failure = Error("Access is denied. (0x80070005)");
  Result<bool> failed = configure_driver_if_unconfigured(registry, files, kDriverFolder, bytes_of(kTemplate));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain_text(), "Access is denied. (0x80070005)");
  EXPECT_EQ(files.content(settings), kTemplate);

  FakeFileSystem no_folder;
  FakeRegistryPort untouched;
  Result<bool> no_file = configure_driver_if_unconfigured(untouched, no_folder, kDriverFolder, bytes_of(kTemplate));
  ASSERT_FALSE(no_file);
  EXPECT_EQ(no_file.error().os_code(), 3);
  EXPECT_THAT(untouched.calls, ElementsAre("read"));
}

struct PathCase {
  std::string value;
  bool same;
};

const PathCase kPathCases[] = {
    {"C:\\Program Files\\Zelvane\\0.4.5\\driver", true},
    {"c:\\Program Files\\Zelvane\\0.4.5\\driver", true},
    {"C:\\Program Files\\Zelvane\\0.4.5\\driver\\", true},
    {"C:/Program Files//Zelvane/0.4.5/driver", true},
    {"C:\\Program Files\\Zelvane\\0.4.5\\Driver", false},
    {"C:\\program files\\Zelvane\\0.4.5\\driver", false},
    {"C:\\Program Files\\Zelvane\\0.4.5", false},
    {"C:\\Program Files\\Zelvane\\0.4.6\\driver", false},
};

TEST(VddpathPointsAt, ComparesTheValueWithTheDriverFolderByComponents) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.value);
    FakeRegistryPort registry;
    registry.set(c.value);
    Result<bool> points = vddpath_points_at(registry, kInstall);
    ASSERT_TRUE(points);
    EXPECT_EQ(*points, c.same);
  }
}

TEST(VddpathPointsAt, UnsetIsNoAndABadValueIsAnError) {
  FakeRegistryPort unset;
  Result<bool> none = vddpath_points_at(unset, kInstall);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  FakeRegistryPort expand;
  expand.read_code = 1630;
  Result<bool> refused = vddpath_points_at(expand, kInstall);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain_text(), "win32 error 1630");

  FakeRegistryPort full;
  full.value = std::u16string(kConfigPathReadUnits, u'a');
  Result<bool> no_nul = vddpath_points_at(full, kInstall);
  ASSERT_FALSE(no_nul);
  EXPECT_EQ(no_nul.error().chain_text(), "Invalid display configuration path");

  FakeRegistryPort lone;
  lone.value = u"C:\\Program Files\\Zelvane\\0.4.5\\driver";
  lone.value->push_back(static_cast<char16_t>(0xD800));
  lone.value->push_back(u'\0');
  Result<bool> surrogate = vddpath_points_at(lone, kInstall);
  ASSERT_FALSE(surrogate);
  EXPECT_EQ(surrogate.error().chain_text(), "invalid utf-16: lone surrogate found");
}

TEST(RemoveOwnedConfig, RemovesTheValueOnlyWhenItNamesThisInstallationAndNoDeviceRunsTheDriver) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.value);
    FakeRegistryPort registry;
    registry.set(c.value);
    FakeDevicePort devices;
    Result<OwnedConfigRemoval> removal = remove_owned_config(registry, devices, kInstall);
    ASSERT_TRUE(removal);
    EXPECT_EQ(*removal, c.same ? OwnedConfigRemoval::removed : OwnedConfigRemoval::not_ours);
    EXPECT_EQ(registry.value.has_value(), !c.same);
  }
}

TEST(RemoveOwnedConfig, APresentDeviceKeepsTheValueAndSaysSo) {
  FakeRegistryPort registry;
  registry.set(kDriverFolder);
  FakeDevicePort devices;
  devices.present = {{"ROOT\\DISPLAY\\0000", {"Root\\WbzVDD"}}};
  Result<OwnedConfigRemoval> removal = remove_owned_config(registry, devices, kInstall);
  ASSERT_TRUE(removal);
  EXPECT_EQ(*removal, OwnedConfigRemoval::kept_for_present_device);
  EXPECT_THAT(registry.calls, ElementsAre("read"));
}

TEST(RemoveOwnedConfig, AnUnreadableValueChangesNothingAndLaterFailuresAreReturned) {
  FakeRegistryPort expand;
  expand.read_code = 1630;
  FakeDevicePort devices;
  Result<OwnedConfigRemoval> kept = remove_owned_config(expand, devices, kInstall);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, OwnedConfigRemoval::not_ours);
  EXPECT_THAT(expand.calls, ElementsAre("read"));
  EXPECT_TRUE(devices.calls.empty());

  // No NUL in the whole buffer: all 32,768 units are the value, which names no folder of ours.
  FakeRegistryPort full;
  full.value = std::u16string(kConfigPathReadUnits, u'a');
  Result<OwnedConfigRemoval> whole = remove_owned_config(full, devices, kInstall);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, OwnedConfigRemoval::not_ours);

  FakeRegistryPort registry;
  registry.set(kDriverFolder);
  FakeDevicePort failing;
  failing.failures.emplace("present_list", Error("device search failed"));
  Result<OwnedConfigRemoval> search = remove_owned_config(registry, failing, kInstall);
  ASSERT_FALSE(search);
  EXPECT_EQ(search.error().chain_text(), "device search failed");

  registry.delete_failure = Error("Access is denied. (0x80070005)");
  FakeDevicePort none;
  Result<OwnedConfigRemoval> deletion = remove_owned_config(registry, none, kInstall);
  ASSERT_FALSE(deletion);
  EXPECT_EQ(deletion.error().chain_text(), "Access is denied. (0x80070005)");
}

}  // namespace
}  // namespace zelvane::setup

// The driver operations against Wine's real SetupAPI and registry. DiInstallDevice comes from our
// stand-in newdev.dll, copied over system32's here; only this test process is told to load it
// (WINEDLLOVERRIDES newdev=n, set by CMake for this test alone).
#include <windows.h>

#include <setupapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bin/setup/flow_win/registration_win.h"
#include "bin/setup/vdd/device_port.h"
#include "bin/setup/vdd/driver_config.h"
#include "bin/setup/vdd/driver_device.h"
#include "bin/setup/vdd/registry_port.h"
#include "win/common/wide.h"
#include "win/monitors/displays.h"

namespace zelvane::setup {
namespace {

using ::testing::HasSubstr;

std::wstring windows_path(const char* build_path) {
  std::wstring path = win::wide_from_utf8(build_path);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

std::wstring system_folder() {
  wchar_t buffer[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  return std::wstring(buffer, n);
}

std::wstring temp_file(const wchar_t* prefix) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  wchar_t name[MAX_PATH];
  GetTempFileNameW(folder, prefix, 0, name);
  return name;
}

std::string read_whole(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr const wchar_t* kOwnedEnumKey = L"SYSTEM\\CurrentControlSet\\Enum\\ROOT\\ZELVANEVDD\\0000";

bool owned_device_key_exists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOwnedEnumKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::wstring enum_value(const wchar_t* name) {
  wchar_t buffer[1024]{};
  DWORD bytes = sizeof buffer - 2 * sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kOwnedEnumKey, name, RRF_RT_REG_SZ | RRF_RT_REG_MULTI_SZ, nullptr, buffer,
                   &bytes) != ERROR_SUCCESS) {
    return L"(unreadable)";
  }
  return std::wstring(buffer, bytes / sizeof(wchar_t));
}

class DriverUnderWine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A crash must end the child, not wait on a dialog nobody can close.
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineDbg", L"ShowCrashDialog", REG_DWORD,
                    &kZero, sizeof kZero);
    const std::wstring target = system_folder() + L"\\newdev.dll";
    ASSERT_TRUE(CopyFileW(windows_path(ZELVANE_NEWDEV_STANDIN).c_str(), target.c_str(), FALSE))
        << "copying the stand-in newdev.dll failed: " << GetLastError();
  }

  void SetUp() override {
    SetEnvironmentVariableW(L"ZELVANE_NEWDEV_LOG", log_.c_str());
    answer(L"ok");
  }
  void TearDown() override { DeleteFileW(log_.c_str()); }
  static void answer(const wchar_t* result) { SetEnvironmentVariableW(L"ZELVANE_NEWDEV_RESULT", result); }

  std::string install_text() {
    Result<DriverInstall> outcome = install_virtual_display_driver(*port_, inf_);
    if (!outcome) return "error: " + outcome.error().chain_text();
    switch (*outcome) {
      case DriverInstall::already_present: return "already present";
      case DriverInstall::installed: return "installed";
      case DriverInstall::installed_restart_required: return "installed, restart required";
    }
    return "?";
  }
  std::string remove_text() {
    Status removed = remove_owned_device(*port_);
    return removed ? "removed" : "error: " + removed.error().chain_text();
  }
  std::string log() {
    return GetFileAttributesW(log_.c_str()) == INVALID_FILE_ATTRIBUTES ? "" : read_whole(log_);
  }

  std::unique_ptr<DevicePort> port_ = make_windows_device_port();
  std::string inf_ = win::utf8_from_wide(windows_path(ZELVANE_DRIVER_INF_PATH).c_str(),
                                         windows_path(ZELVANE_DRIVER_INF_PATH).size());
  std::wstring log_ = temp_file(L"ndv");
  static constexpr DWORD kZero = 0;
};

TEST_F(DriverUnderWine, InstallsTheOwnedDeviceWithTheInfsDriverAndRemovesIt) {
  ASSERT_FALSE(owned_device_key_exists()) << "a device from an earlier run is still there";
  // The file is fresh: it must be the stand-in's log, however this prefix began.
  DeleteFileW(log_.c_str());
  ASSERT_EQ(install_text(), "installed");
  ASSERT_TRUE(owned_device_key_exists());
  EXPECT_EQ(enum_value(L"DeviceDesc"), std::wstring(L"Zelvane Virtual Display") + L'\0');
  EXPECT_EQ(enum_value(L"HardwareID"), std::wstring(L"Root\\WbzVDD") + L'\0' + L'\0');

  // One call, for our device, with the driver built from the INF we named.
  const std::string calls = log();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 1) << calls;
  EXPECT_EQ(calls, "DiInstallDevice ROOT\\ZELVANEVDD\\0000 | Virtual Display Driver | " + inf_ + " | flags 0\n");

  EXPECT_EQ(remove_text(), "removed");
  EXPECT_FALSE(owned_device_key_exists());
}

TEST_F(DriverUnderWine, ReportsARestartAndRemovesTheDeviceWhenTheInstallFails) {
  answer(L"reboot");
  EXPECT_EQ(install_text(), "installed, restart required");
  EXPECT_EQ(remove_text(), "removed");

  answer(L"5");
  const std::string failed = install_text();
  EXPECT_THAT(failed, HasSubstr("error: "));
  EXPECT_THAT(failed, HasSubstr("(0x80070005)"));
  EXPECT_FALSE(owned_device_key_exists());
  EXPECT_THAT(remove_text(), HasSubstr("(0xE000020B)"));
}

TEST_F(DriverUnderWine, APresentForeignDeviceOfTheDriverIsFoundAndNothingIsInstalled) {
  win::ScopedDeviceInfoList set(SetupDiCreateDeviceInfoList(&win::kDisplayClassGuid, nullptr));
  ASSERT_TRUE(set);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  ASSERT_TRUE(SetupDiCreateDeviceInfoW(set.get(), L"ROOT\\DISPLAY\\0742", &win::kDisplayClassGuid, nullptr,
                                       nullptr, 0, &device))
      << GetLastError();
  const wchar_t ids[] = L"ROOT\\WBZVDD\0";
  ASSERT_TRUE(SetupDiSetDeviceRegistryPropertyW(set.get(), &device, SPDRP_HARDWAREID,
                                                reinterpret_cast<const BYTE*>(ids), sizeof ids));
  ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set.get(), &device));

  Result<bool> found = find_driver_device(*port_);
  const std::string install = install_text();
  SetupDiCallClassInstaller(DIF_REMOVE, set.get(), &device);

  ASSERT_TRUE(found) << found.error().chain_text();
  EXPECT_TRUE(*found);
  EXPECT_EQ(install, "already present");
  EXPECT_FALSE(owned_device_key_exists());
  EXPECT_EQ(log(), "");

  Result<bool> after = find_driver_device(*port_);
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
}

constexpr const wchar_t* kConfigKey = L"SOFTWARE\\Brastelmoor\\VirtualDisplayDriver";

TEST(DriverConfigUnderWine, AnExpandableValueIsRefusedAndLeftInPlace) {
  const wchar_t value[] = L"%SystemRoot%\\driver";
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kConfigKey, L"VDDPATH", REG_EXPAND_SZ, value, sizeof value),
            ERROR_SUCCESS);
  auto registry = make_windows_registry_port();
  auto devices = make_windows_device_port();
  auto files = std::make_unique<WinFileSystem>();
  const std::string folder = "C:\\windows\\temp";
  const std::uint8_t settings[] = {'x'};

  EXPECT_EQ(registry->read_config_path().code, 1630u);
  Result<bool> configured = configure_driver_if_unconfigured(*registry, *files, folder, settings);
  Result<bool> points = vddpath_points_at(*registry, "C:\\windows");
  Result<OwnedConfigRemoval> removal = remove_owned_config(*registry, *devices, "C:\\windows");
  const ConfigPathRead still = registry->read_config_path();
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kConfigKey, L"VDDPATH");

  ASSERT_FALSE(configured);
  EXPECT_EQ(configured.error().chain_text(), "Could not safely inspect existing virtual driver configuration: 1630");
  ASSERT_FALSE(points);
  EXPECT_THAT(points.error().chain_text(), HasSubstr("(0x8007065E)"));
  ASSERT_TRUE(removal);
  EXPECT_EQ(*removal, OwnedConfigRemoval::not_ours);
  EXPECT_EQ(still.code, 1630u);
}

TEST(DriverConfigUnderWine, SetsTestsAndRemovesTheLocation) {
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kConfigKey, L"VDDPATH");
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  const std::string install = win::utf8_from_wide(base, wcslen(base)) + "zelvane-config-test";
  const std::string driver = install + "\\driver";
  CreateDirectoryW(win::wide_from_utf8(install).c_str(), nullptr);
  CreateDirectoryW(win::wide_from_utf8(driver).c_str(), nullptr);
  auto registry = make_windows_registry_port();
  auto devices = make_windows_device_port();
  auto files = std::make_unique<WinFileSystem>();
  const std::string settings = "<count>3</count>";

  Result<bool> configured = configure_driver_if_unconfigured(
      *registry, *files, driver, {reinterpret_cast<const std::uint8_t*>(settings.data()), settings.size()});
  ASSERT_TRUE(configured) << configured.error().chain_text();
  EXPECT_TRUE(*configured);
  Result<std::string> written = files->read_file(driver + "\\vdd_settings.xml");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, settings);
  wchar_t stored[MAX_PATH]{};
  DWORD type = 0;
  DWORD bytes = sizeof stored;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kConfigKey, L"VDDPATH", RRF_RT_ANY, &type, stored, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(win::utf8_from_wide(stored, MAX_PATH), driver);

  Result<bool> again = configure_driver_if_unconfigured(
      *registry, *files, "C:\\elsewhere", {reinterpret_cast<const std::uint8_t*>(settings.data()), settings.size()});
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);

  Result<bool> points = vddpath_points_at(*registry, install + "\\");
  ASSERT_TRUE(points) << points.error().chain_text();
  EXPECT_TRUE(*points);
  Result<OwnedConfigRemoval> removal = remove_owned_config(*registry, *devices, install);
  ASSERT_TRUE(removal) << removal.error().chain_text();
  EXPECT_EQ(*removal, OwnedConfigRemoval::removed);
  EXPECT_EQ(registry->read_config_path().code, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));

  DeleteFileW(win::wide_from_utf8(driver + "\\vdd_settings.xml").c_str());
  RemoveDirectoryW(win::wide_from_utf8(driver).c_str());
  RemoveDirectoryW(win::wide_from_utf8(install).c_str());
}

}  // namespace
}  // namespace zelvane::setup

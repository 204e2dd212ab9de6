/*
 * Carries out the registry operations with Win32 calls under HKEY_LOCAL_MACHINE. Between calls the
 * object keeps only the key and value names, converted to wide text once at construction; key
 * handles are opened and closed within one call. Reading hands the raw code back for the caller to
 * judge, while writing and deleting turn a failure into an Error at once.
 */
#include <windows.h>

#include "bin/setup/vdd/registry_port.h"
#include "win/common/registry_key.h"
#include "win/common/wide.h"
#include "win/common/win_error.h"
#include "win/driver/driver_package.h"

namespace zelvane::setup {
namespace {

using win::ScopedRegistryKey;

class WindowsRegistryPort final : public RegistryPort {
 public:
  ConfigPathRead read_config_path() override {
    ConfigPathRead read;
    read.buffer.assign(kConfigPathReadUnits, u'\0');
    // RegGetValueW counts in bytes, not units: 32768 units go in as 65536.
    DWORD bytes = static_cast<DWORD>(read.buffer.size() * sizeof(char16_t));
    read.code = static_cast<std::uint32_t>(RegGetValueW(HKEY_LOCAL_MACHINE, key_.c_str(), value_.c_str(),
                                                        RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr,
                                                        read.buffer.data(), &bytes));
    // A failed read leaves no text to be mistaken for a path. A value too long for the buffer ends
    // here too, with ERROR_MORE_DATA.
    if (read.code != ERROR_SUCCESS) read.buffer.clear();
    return read;
  }

  Status write_config_path(std::u16string_view folder) override {
    HKEY raw = nullptr;
    LSTATUS code = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &raw, nullptr);
    if (code != ERROR_SUCCESS) return std::unexpected(win::registry_error(code));
    ScopedRegistryKey key(raw);
    const std::u16string text(folder);  // c_str() supplies the NUL that is written with it
    // The size is in bytes and counts the NUL: a folder of 10 units is written as 22 bytes.
    code = RegSetValueExW(key.get(), value_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    if (code != ERROR_SUCCESS) return std::unexpected(win::registry_error(code));
    return {};
  }

  Status delete_config_path() override {
    HKEY raw = nullptr;
    // A missing key fails here and a missing value at the delete below. Both reach the caller as
    // errors, not as "nothing to do".
    LSTATUS code = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_SET_VALUE, &raw);
    if (code != ERROR_SUCCESS) return std::unexpected(win::registry_error(code));
    ScopedRegistryKey key(raw);
    code = RegDeleteValueW(key.get(), value_.c_str());
    if (code != ERROR_SUCCESS) return std::unexpected(win::registry_error(code));
    return {};
  }

  Error system_error(std::uint32_t code) override { return win::registry_error(static_cast<LSTATUS>(code)); }

 private:
  std::wstring key_ = win::wide_from_utf8(driver::DRIVER_CONFIG_KEY);
  std::wstring value_ = win::wide_from_utf8(driver::kConfigPathValue);
};

}  // namespace

std::unique_ptr<RegistryPort> make_windows_registry_port() { return std::make_unique<WindowsRegistryPort>(); }

}  // namespace zelvane::setup

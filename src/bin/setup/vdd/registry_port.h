// The registry value VDDPATH under DRIVER_CONFIG_KEY, through which the driver is told where its
// vdd_settings.xml lies, one method per registry operation so the decisions around it are tested
// without Windows (fake_registry_port.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/error.h"

namespace zelvane::setup {

// The read buffer: 65,536 bytes.
inline constexpr std::size_t kConfigPathReadUnits = 32768;

inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;

struct ConfigPathRead {
  // What RegGetValueW returned: 0, or the Win32 error code.
  std::uint32_t code = 0;
  // After a successful read, the whole buffer of kConfigPathReadUnits units, zero-filled beyond
  // what Windows wrote.
  std::u16string buffer;
};

class RegistryPort {
 public:
  virtual ~RegistryPort() = default;
  // RegGetValueW(HKLM, DRIVER_CONFIG_KEY, VDDPATH, RRF_RT_REG_SZ | RRF_NOEXPAND): only REG_SZ is
  // accepted. Without RRF_NOEXPAND a REG_EXPAND_SZ value would be expanded and read as text.
  virtual ConfigPathRead read_config_path() = 0;
  // RegCreateKeyExW(HKLM, DRIVER_CONFIG_KEY, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE), then
  // RegSetValueExW(VDDPATH, REG_SZ, folder with its NUL); the key is closed on every way out.
  virtual Status write_config_path(std::u16string_view folder) = 0;
  // RegOpenKeyExW(HKLM, DRIVER_CONFIG_KEY, KEY_SET_VALUE), then RegDeleteValueW(VDDPATH). The
  // key itself stays.
  virtual Status delete_config_path() = 0;
  // The system's error for a Win32 code, as every Windows failure reads.
  virtual Error system_error(std::uint32_t code) = 0;
};

std::unique_ptr<RegistryPort> make_windows_registry_port();

}  // namespace zelvane::setup

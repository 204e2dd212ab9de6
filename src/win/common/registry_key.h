// Registry keys, released with RegCloseKey, and the error of a registry call, which returns its
// Win32 code instead of setting the last error.
#pragma once

#include <windows.h>

#include <cstdint>

#include "win/common/scoped_handle.h"
#include "win/common/win_error.h"

namespace zelvane::win {

struct RegistryKeyTraits {
  using Handle = HKEY;
  static Handle null() { return nullptr; }
  static bool is_valid(Handle h) { return h != nullptr; }
  static void close(Handle h) { RegCloseKey(h); }
};
using ScopedRegistryKey = ScopedHandle<RegistryKeyTraits>;

inline Error registry_error(LSTATUS code) {
  return hresult_error(static_cast<long>(hresult_from_win32(static_cast<std::uint32_t>(code))));
}

}  // namespace zelvane::win

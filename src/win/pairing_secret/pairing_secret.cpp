#include "win/pairing_secret/pairing_secret.h"

#include <windows.h>
#include <dpapi.h>

#include <limits>

#include "win/common/scoped_handle.h"
#include "win/common/win_error.h"
#include "win/pairing_secret/credential_blob.h"

namespace zelvane::win {
namespace {

// DPAPI hands its output over in a LocalAlloc buffer.
struct LocalMemoryTraits {
  using Handle = BYTE*;
  static Handle null() { return nullptr; }
  static bool is_valid(Handle h) { return h != nullptr; }
  static void close(Handle h) { LocalFree(h); }
};
using ScopedLocalMemory = ScopedHandle<LocalMemoryTraits>;

}  // namespace

Result<std::vector<std::uint8_t>> dpapi_transform(std::span<const std::uint8_t> data, bool protect) {
  if (data.size() > std::numeric_limits<DWORD>::max()) return fail("Data too large for DPAPI");
  DATA_BLOB input{static_cast<DWORD>(data.size()), const_cast<BYTE*>(data.data())};
  DATA_BLOB output{};
  const BOOL ok = protect ? CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr,
                                             CRYPTPROTECT_UI_FORBIDDEN, &output)
                          : CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr,
                                               CRYPTPROTECT_UI_FORBIDDEN, &output);
  if (!ok) return std::unexpected(last_win32_error(protect ? "CryptProtectData failed" : "CryptUnprotectData failed"));
  ScopedLocalMemory owned(output.pbData);
  std::vector<std::uint8_t> bytes(output.pbData, output.pbData + output.cbData);
  // The unprotected bytes are the secret itself; do not leave them in freed memory.
  if (!protect && output.pbData != nullptr) SecureZeroMemory(output.pbData, output.cbData);
  return bytes;
}

Result<std::string> protect_credential(std::string_view credential) {
  return protect_credential_with(credential, dpapi_transform);
}

Result<std::string> unprotect_credential(std::string_view stored) {
  return unprotect_credential_with(stored, dpapi_transform);
}

}  // namespace zelvane::win

// Pairing credentials protected with DPAPI for the current Windows user (not for the machine), so
// preferences.json never holds them in the clear. Windows only; the stored form's checks are in
// credential_blob.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace zelvane::win {

// The lower-case hex form of the protected UTF-8 bytes of credential.
Result<std::string> protect_credential(std::string_view credential);

// The credential of a stored hex text. Fails with "Invalid protected credential" for a text that is
// not hex, without calling DPAPI; also for a blob of another user or bytes that are not UTF-8.
Result<std::string> unprotect_credential(std::string_view stored);

// CryptProtectData (protect true) or CryptUnprotectData, without UI, description or entropy.
Result<std::vector<std::uint8_t>> dpapi_transform(std::span<const std::uint8_t> data, bool protect);

}  // namespace zelvane::win

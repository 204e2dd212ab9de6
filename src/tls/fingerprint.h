// A receiver is known by the SHA-256 digest of its leaf certificate's DER bytes. Users type or
// paste that digest as text, often grouped with ':' or broken over lines; these turn such text
// back into the 32 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace zelvane {

using Sha256Digest = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kFingerprintFormatMessage =
    "Enter the complete 64-character SHA-256 fingerprint shown on your device";

// The text without ':' and without any character of Unicode's White_Space set. The text is read
// as UTF-8; bytes that do not form a valid sequence are kept as they are.
std::string normalize_fingerprint_text(std::string_view text);

// 64 hexadecimal digits (either case) once normalised, or kFingerprintFormatMessage.
Result<Sha256Digest> parse_fingerprint(std::string_view text);

}  // namespace zelvane

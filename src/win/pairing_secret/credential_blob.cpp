#include "win/pairing_secret/credential_blob.h"

#include "tls/hex.h"

namespace zelvane {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<Bytes> decode_protected_credential(std::string_view stored) {
  if (stored.size() % 2 != 0) return fail(std::string(kInvalidProtectedCredential));
  Bytes bytes;
  bytes.reserve(stored.size() / 2);
  for (std::size_t i = 0; i < stored.size(); i += 2) {
    int high = hex_value(stored[i]);
    int low = hex_value(stored[i + 1]);
    if (high < 0 || low < 0) return fail(std::string(kInvalidProtectedCredential));
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80;  // the second byte's range narrows for E0, ED, F0 and F4
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    if (b1 < low || b1 > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

Result<std::string> protect_credential_with(std::string_view credential, const CredentialTransform& transform) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(credential.data());
  auto blob = transform(std::span<const std::uint8_t>(data, credential.size()), true);
  if (!blob) return fail("Could not protect the pairing credential", blob.error());
  return hex_lower(*blob);
}

Result<std::string> unprotect_credential_with(std::string_view stored, const CredentialTransform& transform) {
  auto blob = decode_protected_credential(stored);
  if (!blob) return std::unexpected(blob.error());
  auto plain = transform(*blob, false);
  if (!plain) return fail("Could not unprotect the pairing credential", plain.error());
  std::string text(plain->begin(), plain->end());
  if (!is_valid_utf8(text)) return fail("The unprotected pairing credential is not valid UTF-8");
  return text;
}

}  // namespace zelvane

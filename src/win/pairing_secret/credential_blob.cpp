#include "win/pairing_secret/credential_blob.h"

#include "text/utf8.h"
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

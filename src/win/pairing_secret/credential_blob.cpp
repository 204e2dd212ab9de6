#include "win/pairing_secret/credential_blob.h"

#include "text/utf8.h"
#include "text/hex.h"

namespace zelvane {

Result<Bytes> decode_protected_credential(std::string_view stored) {
  auto bytes = bytes_from_hex(stored);
  if (!bytes) return fail(std::string(kInvalidProtectedCredential));
  return std::move(*bytes);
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

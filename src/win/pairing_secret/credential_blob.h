// The stored form of a pairing credential: the DPAPI blob of its UTF-8 bytes as lower-case hex.
// Everything here but the DPAPI call itself is plain byte work, so the checks that run before and
// after that call are tested without Windows; the call comes in as a function.
//
// The credential is a secret: no error made here carries it or the blob.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/bytes.h"
#include "util/error.h"

namespace zelvane {

// protect true: protect the bytes for the current user; false: unprotect them.
using CredentialTransform = std::function<Result<Bytes>(std::span<const std::uint8_t> data, bool protect)>;

inline constexpr std::string_view kInvalidProtectedCredential = "Invalid protected credential";

// Hex of even length, digits 0-9, a-f and A-F only; else kInvalidProtectedCredential.
Result<Bytes> decode_protected_credential(std::string_view stored);

// The lower-case hex of the protected UTF-8 bytes; an empty blob gives an empty text.
Result<std::string> protect_credential_with(std::string_view credential, const CredentialTransform& transform);

// The credential back. A malformed text fails before transform is called; the unprotected bytes
// must be valid UTF-8.
Result<std::string> unprotect_credential_with(std::string_view stored, const CredentialTransform& transform);

}  // namespace zelvane

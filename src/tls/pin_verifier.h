// Certificate pinning without any certificate authority: a receiver is accepted only when the
// SHA-256 of its leaf certificate equals the stored pin, or, with no pin stored, on first use, in
// which case the digest is handed back through the observed slot so the session can pin it once
// the user has approved the pairing. Expiry, names and issuers are deliberately not looked at.
//
// This half holds the decision and is free of OpenSSL; tls_client.h installs it in the handshake.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tls/fingerprint.h"
#include "util/error.h"

namespace zelvane {

// The digest of the certificate the verifier accepted. Written on the thread that drives the
// handshake, read by the session afterwards; the mutex is held only for the 32-byte copy.
class ObservedSlot {
 public:
  void store(const Sha256Digest& digest);
  std::optional<Sha256Digest> load() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Sha256Digest> digest_;
};

using ObservedSlotRef = std::shared_ptr<ObservedSlot>;

struct SignatureScheme {
  std::uint16_t code;         // TLS code point
  std::string_view name;      // the name OpenSSL's signature-algorithm lists use
};

struct PinVerifier {
  Sha256Digest pin{};        // all zero: nothing pinned
  ObservedSlotRef observed;  // may be null

  // leaf_digest is the SHA-256 of the end-entity certificate's DER bytes. Accepting records the
  // digest in the observed slot (when there is one); a rejection leaves the slot untouched.
  Status check_server_certificate(const Sha256Digest& leaf_digest) const;

  // The handshake signatures we can verify, in the order offered.
  static std::span<const SignatureScheme> signature_schemes();
  bool uses_raw_public_keys() const { return false; }
};

std::string pin_verifier_debug(const PinVerifier& verifier);

}  // namespace zelvane

#include "tls/pin_verifier.h"

#include <algorithm>
#include <array>

#include "text/hex.h"

namespace zelvane {
namespace {

constexpr std::array<SignatureScheme, 9> kSignatureSchemes{{
    {0x0503, "ecdsa_secp384r1_sha384"},
    {0x0403, "ecdsa_secp256r1_sha256"},
    {0x0807, "ed25519"},
    {0x0806, "rsa_pss_rsae_sha512"},
    {0x0805, "rsa_pss_rsae_sha384"},
    {0x0804, "rsa_pss_rsae_sha256"},
    {0x0601, "rsa_pkcs1_sha512"},
    {0x0501, "rsa_pkcs1_sha384"},
    {0x0401, "rsa_pkcs1_sha256"},
}};

bool is_zero(const Sha256Digest& d) {
  return std::all_of(d.begin(), d.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

void ObservedSlot::store(const Sha256Digest& digest) {
  std::lock_guard lock(mutex_);
  digest_ = digest;
}

std::optional<Sha256Digest> ObservedSlot::load() const {
  std::lock_guard lock(mutex_);
  return digest_;
}

Status PinVerifier::check_server_certificate(const Sha256Digest& leaf_digest) const {
  if (leaf_digest == pin || (is_zero(pin) && observed)) {
    if (observed) observed->store(leaf_digest);
    return {};
  }
  if (is_zero(pin)) return fail("No pin is stored and there is no slot to record the certificate");
  return fail("The certificate's SHA-256 " + hex_upper(leaf_digest) +
              " does not match the stored pin");
}

std::span<const SignatureScheme> PinVerifier::signature_schemes() { return kSignatureSchemes; }

std::string pin_verifier_debug(const PinVerifier& verifier) {
  std::string text = "PinVerifier { pin: ";
  append_hex_upper(verifier.pin, text);
  text += ", observed: ";
  if (!verifier.observed) {
    text += "None";
  } else if (const auto digest = verifier.observed->load()) {
    text += "Some(" + hex_upper(*digest) + ")";
  } else {
    text += "Some(empty)";
  }
  text += ", provider: OpenSSL { signature_schemes: [";
  bool first = true;
  for (const SignatureScheme& s : kSignatureSchemes) {
    if (!first) text += ", ";
    first = false;
    text += s.name;
  }
  text += "] } }";
  return text;
}

}  // namespace zelvane

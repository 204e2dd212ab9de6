/*
 * Checks how PinVerifier judges a server certificate by its digest and what it leaves in an
 * ObservedSlot. Each decision case builds a verifier from a pin and an optional slot, hands a leaf
 * digest to check_server_certificate and compares both the status and the slot's content. A
 * matching pin accepts with or without a slot, while a verifier without a pin needs a slot to
 * accept. The slot is shared, so an acceptance by one verifier is visible to another holder of it.
 */
#include "tls/pin_verifier.h"

#include <gtest/gtest.h>

#include <memory>

namespace zelvane {
namespace {

Sha256Digest digest_of(std::uint8_t fill) {
  Sha256Digest d;
  d.fill(fill);
  return d;
}

struct PinCase {
  const char* name;
  std::uint8_t pin_fill;  // 0 = no pin
  bool with_slot;
  std::uint8_t leaf_fill;
  bool accepted;
};

TEST(PinVerifier, Decision) {
  const PinCase cases[] = {
      {"match with slot", 7, true, 7, true},
      {"match without slot", 7, false, 7, true},
      {"mismatch with slot", 7, true, 8, false},
      {"mismatch without slot", 7, false, 8, false},
      {"first use with slot", 0, true, 9, true},
      {"zero pin without slot", 0, false, 9, false},
  };
  for (const PinCase& c : cases) {
    SCOPED_TRACE(c.name);
    PinVerifier verifier{digest_of(c.pin_fill), c.with_slot ? std::make_shared<ObservedSlot>() : nullptr};
    const Status status = verifier.check_server_certificate(digest_of(c.leaf_fill));
    EXPECT_EQ(status.has_value(), c.accepted);
    // A refused leaf must leave the slot empty, so that whoever reads the slot sees accepted
    // digests alone.
    if (verifier.observed) {
      const auto seen = verifier.observed->load();
      if (c.accepted) {
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(*seen, digest_of(c.leaf_fill));
      } else {
        EXPECT_FALSE(seen.has_value());
      }
    }
  }
}

TEST(PinVerifier, LaterAcceptanceReplacesTheSlot) {
  auto slot = std::make_shared<ObservedSlot>();
  PinVerifier verifier{Sha256Digest{}, slot};
  ASSERT_TRUE(verifier.check_server_certificate(digest_of(1)));
  ASSERT_TRUE(verifier.check_server_certificate(digest_of(2)));
  EXPECT_EQ(slot->load(), digest_of(2));
  // A rejection by another verifier sharing the slot leaves it as it was.
  PinVerifier pinned{digest_of(5), slot};
  EXPECT_FALSE(pinned.check_server_certificate(digest_of(6)));
  EXPECT_EQ(slot->load(), digest_of(2));
}

TEST(PinVerifier, SchemesInOfferOrder) {
  std::vector<std::uint16_t> codes;
  for (const SignatureScheme& s : PinVerifier::signature_schemes()) codes.push_back(s.code);
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{0x0503, 0x0403, 0x0807, 0x0806, 0x0805, 0x0804,
                                               0x0601, 0x0501, 0x0401}));
  EXPECT_FALSE(PinVerifier{}.uses_raw_public_keys());
}

TEST(PinVerifier, DebugForm) {
  PinVerifier verifier{digest_of(0xAB), nullptr};
  const std::string text = pin_verifier_debug(verifier);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The fill 0xAB is written as "AB" per byte, in capitals.
  EXPECT_EQ(text.rfind("PinVerifier { pin: ABABAB", 0), 0u) << text;
  EXPECT_NE(text.find(", observed: None, provider: "), std::string::npos) << text;
}

}  // namespace
}  // namespace zelvane

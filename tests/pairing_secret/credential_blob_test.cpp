#include "win/pairing_secret/credential_blob.h"
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

// Stands in for DPAPI: flips every bit and counts its calls.
struct FakeTransform {
  int calls = 0;
  bool fail = false;
  Bytes forced;  // when set, returned instead of the flipped bytes
  CredentialTransform fn() {
    return [this](std::span<const std::uint8_t> data, bool) -> Result<Bytes> {
      ++calls;
      if (fail) return zelvane::fail("The data is invalid. (0x8007000D)");
      if (!forced.empty()) return forced;
      Bytes out(data.begin(), data.end());
      for (auto& b : out) b = static_cast<std::uint8_t>(~b);
      return out;
    };
  }
};

TEST(CredentialBlob, MalformedTextFailsBeforeTheTransform) {
  for (std::string_view bad : {"a", "abc", "0g", "zz", "0x12", "12 3", "é"}) {
    FakeTransform fake;
    auto result = unprotect_credential_with(bad, fake.fn());
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error().chain_text(), "Invalid protected credential");
    EXPECT_EQ(fake.calls, 0) << bad;
  }
}

TEST(CredentialBlob, HexDecodingAcceptsBothCases) {
  auto mixed = decode_protected_credential("00ffAb9F");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(*mixed, (Bytes{0x00, 0xff, 0xab, 0x9f}));
  auto empty = decode_protected_credential("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(CredentialBlob, ProtectWritesLowerHexAndRoundTrips) {
  FakeTransform fake;
  auto stored = protect_credential_with("A\x01", fake.fn());
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, "befe");
  auto upper = unprotect_credential_with("BEFE", fake.fn());
  ASSERT_TRUE(upper);
  EXPECT_EQ(*upper, "A\x01");
  auto back = unprotect_credential_with(*stored, fake.fn());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "A\x01");
}

TEST(CredentialBlob, EmptyBlobGivesEmptyText) {
  FakeTransform fake;
  auto stored = protect_credential_with("", fake.fn());
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, "");
}

TEST(CredentialBlob, TransformFailureAndNonUtf8ResultFail) {
  FakeTransform failing;
  failing.fail = true;
  auto protect = protect_credential_with("secret", failing.fn());
  ASSERT_FALSE(protect);
  EXPECT_NE(protect.error().chain_text().find("(0x8007000D)"), std::string::npos);
  EXPECT_EQ(protect.error().chain_text().find("secret"), std::string::npos);
  EXPECT_FALSE(unprotect_credential_with("00", failing.fn()));

  FakeTransform garbage;
  garbage.forced = {0x61, 0xC3};  // a cut two-byte sequence
  EXPECT_FALSE(unprotect_credential_with("00", garbage.fn()));
}

TEST(CredentialBlob, Utf8Validation) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"泽韵台 é 😀", true},
      {"\xC3", false},              // cut
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // stray continuation
      {"\xF0\x9F\x98", false},      // cut four-byte
      {"\xEF\xBF\xBD", true},
      {"\xF4\x8F\xBF\xBF", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(std::string(c.text));
}

}  // namespace
}  // namespace zelvane

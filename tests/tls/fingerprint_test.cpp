#include "tls/fingerprint.h"

#include <gtest/gtest.h>

#include <string>

#include "text/hex.h"

namespace zelvane {
namespace {

const std::string kDigits = "00112233445566778899AABBCCDDEEFF0123456789abcdefFEDCBA9876543210";

std::string grouped_with_colons(const std::string& digits) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    if (i) out += ':';
    out += digits.substr(i, 2);
  }
  return out;
}

TEST(Fingerprint, AcceptedForms) {
  const std::string expected = "00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210";
  const std::string spaced = kDigits.substr(0, 32) + " \t\r\n\v\f" + kDigits.substr(32);
  // Every White_Space character outside ASCII, in UTF-8, between the digits.
  const std::string unicode_spaces =
      "\u00A0" + kDigits.substr(0, 8) + "\u0085\u1680\u2000\u2001\u2002\u2003\u2004\u2005" +
      kDigits.substr(8, 8) + "\u2006\u2007\u2008\u2009\u200A\u2028\u2029" + kDigits.substr(16, 8) +
      "\u202F\u205F\u3000" + kDigits.substr(24) + "\u3000";
  for (const std::string& text :
       {kDigits, grouped_with_colons(kDigits), spaced, unicode_spaces,
        std::string("  ") + grouped_with_colons(kDigits) + "\n", std::string("::") + kDigits}) {
    SCOPED_TRACE(text);
    const auto pin = parse_fingerprint(text);
    ASSERT_TRUE(pin.has_value()) << pin.error().message();
    EXPECT_EQ(hex_lower(*pin), expected);
  }
}

TEST(Fingerprint, RejectedForms) {
  std::string with_g = kDigits;
  with_g[10] = 'g';
  std::string dashed = kDigits;
  dashed.insert(32, "-");
  // U+FF10 FULLWIDTH DIGIT ZERO in place of the first '0'.
  const std::string full_width = "\uFF10" + kDigits.substr(1);
  // U+200B (zero-width space) is not White_Space, so it is kept and fails.
  const std::string zero_width = kDigits.substr(0, 32) + "\u200B" + kDigits.substr(32);
  for (const std::string& text :
       {std::string(), kDigits.substr(1), kDigits + "0", with_g, dashed, full_width,
        "+" + kDigits.substr(1), zero_width, std::string("\xFF") + kDigits.substr(1),
        kDigits.substr(0, 63) + "\xC2"}) {
    SCOPED_TRACE(text);
    const auto pin = parse_fingerprint(text);
    ASSERT_FALSE(pin.has_value());
    EXPECT_EQ(pin.error().message(), kFingerprintFormatMessage);
  }
}

TEST(Fingerprint, NormalizeRemovesOnlySeparators) {
  EXPECT_EQ(normalize_fingerprint_text("a:B c\u3000d\u00A0\u200Be"), "aBcd\u200Be");
  EXPECT_EQ(normalize_fingerprint_text("\xC0\x80:x"), "\xC0\x80x");  // overlong stays as bytes
  EXPECT_EQ(normalize_fingerprint_text(""), "");
}

}  // namespace
}  // namespace zelvane

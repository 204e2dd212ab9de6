#include "text/hex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvane {
namespace {

TEST(Hex, BothCasesZeroPadded) {
  const std::array<std::uint8_t, 3> bytes{0x00, 0xAB, 0x10};
  EXPECT_EQ(hex_upper(bytes), "00AB10");
  EXPECT_EQ(hex_lower(bytes), "00ab10");
  EXPECT_EQ(hex_upper({}), "");
  EXPECT_EQ(hex_lower({}), "");
}

TEST(Hex, EveryByteValue) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  const std::string lower = hex_lower(all);
  ASSERT_EQ(lower.size(), 512u);
  EXPECT_EQ(lower.substr(0, 6), "000102");
  EXPECT_EQ(lower.substr(2 * 0x7F, 6), "7f8081");
  EXPECT_EQ(lower.substr(508), "feff");
  EXPECT_EQ(hex_upper(all).substr(508), "FEFF");
}

TEST(Hex, AppendKeepsExistingText) {
  std::string text = "id=";
  const std::array<std::uint8_t, 2> bytes{0x0F, 0xF0};
  append_hex_lower(bytes, text);
  append_hex_upper(bytes, text);
  EXPECT_EQ(text, "id=0ff00FF0");
}

TEST(Hex, ReadingTakesEitherCaseAndRefusesTheRest) {
  struct Case {
    std::string digits;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  using V = std::vector<std::uint8_t>;
  for (const Case& c : {Case{"", V{}}, Case{"00ff", V{0x00, 0xFF}}, Case{"aBcD", V{0xAB, 0xCD}},
                        Case{"09AF", V{0x09, 0xAF}},
                        Case{"abc", std::nullopt},    // odd count
                        Case{"0g", std::nullopt},     // just past 'f'
                        Case{"/0", std::nullopt},     // just before '0'
                        Case{"@0", std::nullopt},     // just before 'A'
                        Case{"0`", std::nullopt},     // just before 'a'
                        Case{"0 ", std::nullopt}}) {
    EXPECT_EQ(bytes_from_hex(c.digits), c.bytes) << c.digits;
  }
  const std::array<std::uint8_t, 4> bytes{0x00, 0x7F, 0x80, 0xFF};
  EXPECT_EQ(bytes_from_hex(hex_upper(bytes)), V(bytes.begin(), bytes.end()));
}

}  // namespace
}  // namespace zelvane

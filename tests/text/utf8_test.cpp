#include "text/utf8.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

TEST(Utf8, StrictValidity) {
  struct Case {
    std::string text;
    bool valid;
  };
  for (const Case& c : {Case{"", true}, Case{"plain", true}, Case{"泽韵台 é 😀", true},
                        Case{"\xC0\xAF", false},          // overlong '/'
                        Case{"\xE0\x80\xAF", false},      // overlong
                        Case{"\xED\xA0\x80", false},      // a surrogate
                        Case{"\xF4\x90\x80\x80", false},  // above U+10FFFF
                        Case{"\xE6\xB3", false},          // cut short
                        Case{"a\xFF", false}, Case{"\x80", false}}) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
  }
}

// The length of an ill-formed sequence is what a decoder replaces with one U+FFFD.
TEST(Utf8, DecodeGivesScalarOrMaximalIllFormedLength) {
  struct Case {
    std::string text;
    std::size_t at;
    bool valid;
    char32_t scalar;
    std::size_t length;
  };
  for (const Case& c : {Case{"A", 0, true, U'A', 1}, Case{"x\xC3\xA9", 1, true, 0xE9, 2},
                        Case{"\xE6\xB3\xBD", 0, true, 0x6CFD, 3},
                        Case{"\xF0\x9F\x98\x80", 0, true, 0x1F600, 4},
                        Case{"\xF4\x8F\xBF\xBF", 0, true, 0x10FFFF, 4},
                        Case{"\xE6\xB3", 0, false, 0, 2},          // cut short after two
                        Case{"\xF0\x9F\x98" "A", 0, false, 0, 3},  // ASCII breaks it
                        Case{"\xE0\x80\xAF", 0, false, 0, 1},      // overlong: the lead alone
                        Case{"\xED\xA0\x80", 0, false, 0, 1},      // surrogate
                        Case{"\xF4\x90\x80\x80", 0, false, 0, 1},  // above U+10FFFF
                        Case{"\xC1\xBF", 0, false, 0, 1}, Case{"\x80", 0, false, 0, 1},
                        Case{"\xF5\x80", 0, false, 0, 1}}) {
    const Utf8Sequence seq = decode_utf8(c.text, c.at);
    EXPECT_EQ(seq.valid, c.valid) << c.text;
    EXPECT_EQ(seq.length, c.length) << c.text;
    if (c.valid) {
      EXPECT_EQ(seq.scalar, c.scalar) << c.text;
    }
  }
}

TEST(Utf8, FirstScalarsCountsCharactersNotBytes) {
  EXPECT_EQ(first_scalars("泽韵台abc", 4), "泽韵台a");
  EXPECT_EQ(first_scalars("😀😀", 1), "😀");
  EXPECT_EQ(first_scalars("short", 80), "short");
  EXPECT_EQ(first_scalars("", 0), "");
  EXPECT_EQ(first_scalars("ab", 0), "");
}

}  // namespace
}  // namespace zelvane

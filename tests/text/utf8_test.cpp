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

TEST(Utf8, FirstScalarsCountsCharactersNotBytes) {
  EXPECT_EQ(first_scalars("泽韵台abc", 4), "泽韵台a");
  EXPECT_EQ(first_scalars("😀😀", 1), "😀");
  EXPECT_EQ(first_scalars("short", 80), "short");
  EXPECT_EQ(first_scalars("", 0), "");
  EXPECT_EQ(first_scalars("ab", 0), "");
}

}  // namespace
}  // namespace zelvane

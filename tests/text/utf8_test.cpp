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

// Every White_Space character, for the rows that put all of them around a text.
const std::string kAllWhiteSpace =
    "\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A"
    "\u2028\u2029\u202F\u205F\u3000";

TEST(Utf8, TrimWhiteSpaceCutsOnlyWhiteSpaceAtTheEnds) {
  struct Case {
    const char* name;
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"only blanks", "   ", ""},
      {"blank and no-break space", " \xC2\xA0 ", ""},
      {"only Unicode spaces", "\u3000\u00A0", ""},
      {"every White_Space character", kAllWhiteSpace, ""},
      {"every one at both ends", kAllWhiteSpace + "a" + kAllWhiteSpace, "a"},
      {"ASCII blanks and a hair space", " \t a b \xE2\x80\x8A", "a b"},
      {"ideographic and no-break space", "\u3000192.168.1.10:9014\u00A0", "192.168.1.10:9014"},
      {"mixed runs", "\u3000\u3000 192.168.1.10:9014 \u00A0\u3000", "192.168.1.10:9014"},
      {"line ends", "\t10.0.0.7:1\r\n", "10.0.0.7:1"},
      {"white space inside stays", "a\u3000 b", "a\u3000 b"},
      {"inside an address stays", "192.168.1.10:90\u300014", "192.168.1.10:90\u300014"},
      {"Chinese text", "\xE6\xB3\xBD", "\xE6\xB3\xBD"},
      {"four-byte character at the end", " \xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      // The neighbours of each range are not White_Space.
      {"zero-width space", "\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},
      {"zero-width space after", "x\u200B", "x\u200B"},
      {"neighbours of the ASCII ranges", "\x08\x0E\x1F!x!\x1F\x0E\x08", "\x08\x0E\x1F!x!\x1F\x0E\x08"},
      {"neighbours of U+0085 and U+00A0", "\u0084\u0086\u009F\u00A1x\u00A1\u009F\u0086\u0084",
       "\u0084\u0086\u009F\u00A1x\u00A1\u009F\u0086\u0084"},
      {"neighbours of U+1680", "\u167Fx\u1681", "\u167Fx\u1681"},
      {"neighbours of U+2000..U+200A", "\u1FFFx\u200B", "\u1FFFx\u200B"},
      {"neighbours of U+2028..U+2029", "\u2027x\u202A", "\u2027x\u202A"},
      {"neighbours of U+202F", "\u202Ex\u2030", "\u202Ex\u2030"},
      {"neighbours of U+205F", "\u205Ex\u2060", "\u205Ex\u2060"},
      {"neighbours of U+3000", "\u2FFFx\u3001", "\u2FFFx\u3001"},
      // Ill-formed UTF-8 is not white space and stops the cut where it stands.
      {"lone continuation byte after", "192.168.1.10:9014\xA0", "192.168.1.10:9014\xA0"},
      {"lone continuation byte before", "\xA0" "192.168.1.10:9014", "\xA0" "192.168.1.10:9014"},
      {"U+3000 cut short at the end", "192.168.1.10:9014\xE3\x80", "192.168.1.10:9014\xE3\x80"},
      {"U+3000 then a stray byte", "\xE3\x80\x80\x80" "192.168.1.10:9014", "\x80" "192.168.1.10:9014"},
      {"overlong blank", "\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
      {"U+2000 with one continuation too many", "x\xE2\x80\x80\x80", "x\xE2\x80\x80\x80"},
      {"blank after four continuation bytes", "x\x80\x80\x80\x80 ", "x\x80\x80\x80\x80"},
      {"white space after an ill-formed lead", "\xF0\u3000", "\xF0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.name;
  }
}

}  // namespace
}  // namespace zelvane

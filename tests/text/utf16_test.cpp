#include "text/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvane {
namespace {

struct FieldCase {
  const char* name;
  std::u16string field;  // the whole fixed-size field, NULs included
  std::size_t max_units;
  std::string expected;
};

TEST(Utf8FromUtf16, FixedFieldsAreCutAtFirstNulOrTheirSize) {
  const FieldCase cases[] = {
      {"ascii then NUL", std::u16string(u"DISPLAY1\0garbage", 16), 16, "DISPLAY1"},
      {"no NUL uses the whole field", u"ABCD", 4, "ABCD"},
      {"max_units stops before the end", u"ABCDEF", 3, "ABC"},
      {"leading NUL is empty", std::u16string(u"\0ABC", 4), 4, ""},
      {"zero units", u"ABC", 0, ""},
      {"BMP and astral", u"\u6CFD\u97F5\u53F0 \U0001F600", 6,
       "\xE6\xB3\xBD\xE9\x9F\xB5\xE5\x8F\xB0 \xF0\x9F\x98\x80"},
      {"pair split by the field end is unpaired", u"A\U0001F600", 2, "A\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_from_utf16(c.field.data(), c.max_units), c.expected) << c.name;
  }
}

TEST(Utf8FromUtf16, UnpairedSurrogatesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::u16string units;
    std::string expected;
  } cases[] = {
      {{u'a', char16_t(0xD800), u'b'}, "a" + fffd + "b"},
      {{u'a', char16_t(0xDC00), u'b'}, "a" + fffd + "b"},
      {{char16_t(0xDC00), char16_t(0xD800)}, fffd + fffd},           // reversed pair
      {{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)}, fffd + "\xF0\x90\x80\x80"},
      {{char16_t(0xDBFF), char16_t(0xDFFF)}, "\xF4\x8F\xBF\xBF"},    // U+10FFFF
      {{char16_t(0xD800)}, fffd},                                    // high at the end
      {{u'x', u'\0', u'y'}, std::string("x\0y", 3)},                 // views keep NULs
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_from_utf16(std::u16string_view(c.units)), c.expected);
  }
}

TEST(Utf8FromUtf16, EncodesEveryLengthBoundary) {
  EXPECT_EQ(utf8_from_utf16(u"\u007F\u0080\u07FF\u0800\uFFFF"),
            "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF");
}

TEST(Utf16FromUtf8, InvalidSequencesBecomeOneReplacementEach) {
  const std::u16string r = u"\uFFFD";
  const struct {
    const char* name;
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {"valid mixed", "a\xC3\xA9\xE6\xB3\xBD\xF0\x9F\x98\x80", u"a\u00E9\u6CFD\U0001F600"},
      {"stray continuation", "a\x80" "b", u"a" + r + u"b"},
      {"overlong two-byte", "\xC0\xAF", r + r},
      {"overlong three-byte", "\xE0\x80\xAF", r + r + r},
      {"encoded surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"F5 lead", "\xF5\x80", r + r},
      {"truncated three-byte at end", "x\xE6\xB3", u"x" + r},
      {"truncated then ASCII", "\xE6\xB3z", r + u"z"},
      {"truncated four-byte then lead", "\xF0\x9F\x98\xC3\xA9", r + u"\u00E9"},
      {"FF byte", "\xFF", r},
      {"NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_from_utf8(c.bytes), c.expected) << c.name;
  }
}

TEST(Utf16FromUtf8, RoundTripsWellFormedText) {
  const std::string text = "Zelvane \xE6\xB3\xBD\xE9\x9F\xB5\xE5\x8F\xB0 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF";
  EXPECT_EQ(utf8_from_utf16(utf16_from_utf8(text)), text);
}

TEST(StrictUtf8FromUtf16, FailsOnAnyUnpairedSurrogate) {
  struct Case {
    const char* name;
    std::u16string units;
    bool ok;
  };
  const char16_t high = 0xD83D;
  const char16_t low = 0xDE00;
  const Case cases[] = {
      {"a pair", std::u16string(u"a") + high + low, true},
      {"high at the end", std::u16string(u"a") + high, false},
      {"high before a letter", std::u16string(1, high) + u"a", false},
      {"low alone", std::u16string(1, low) + u"a", false},
      {"two highs then a low", std::u16string{high, high, low}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> text = strict_utf8_from_utf16(c.units);
    ASSERT_EQ(text.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*text, utf8_from_utf16(c.units));
    } else {
      EXPECT_EQ(text.error().message(), "invalid utf-16: lone surrogate found");
    }
  }
}

}  // namespace
}  // namespace zelvane

/*
 * Checks the JSON reader's limits and the compact writer from outside, through parse_json,
 * json_unsigned and dump_compact. One table of texts straddles the nesting limit of 128, mixing
 * arrays and objects, and a refused text must carry the right message. The rest covers the
 * reader's own error text, which numbers count as unsigned, and the order of keys in compact
 * output.
 */
#include "util/json.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

// nested(2, "[", "]") gives [[1]]. The 1 in the middle adds no level, so the count passed in is
// the depth tested.
std::string nested(int levels, const char* open, const char* close) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  text += "1";
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

TEST(Json, NestingUpTo128LevelsIsReadAndDeeperIsRefused) {
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {nested(128, "[", "]"), true},
      {nested(129, "[", "]"), false},
      {nested(128, "{\"a\":", "}"), true},
      {nested(129, "{\"a\":", "}"), false},
      {"[" + nested(127, "{\"k\":", "}") + "]", true},
      {"[" + nested(128, "{\"k\":", "}") + "]", false},
      {std::string(100000, '['), false},  // far too deep, and unclosed: no crash either way
      // Brackets inside strings do not count.
      {"\"" + std::string(100000, '[') + "\"", true},
      {"{\"a\\\"[\":" + nested(128, "[", "]") + "}", false},
  };
  for (const auto& c : cases) {
    auto r = parse_json(c.text);
    EXPECT_EQ(r.has_value(), c.accepted) << c.text.substr(0, 60);
    // The 100000 open brackets are left out here: that text is both too deep and unclosed, and
    // either error will do.
    if (!r && c.text.size() < 100000) {
      EXPECT_EQ(r.error().message(), "JSON nesting deeper than 128 levels");
    }
  }
}

TEST(Json, MalformedTextCarriesTheReadersMessage) {
  auto r = parse_json("{\"type\":");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("parse error"), std::string::npos);
}

TEST(Json, OnlyPlainUnsignedIntegersCount) {
  struct Case {
    const char* text;
    bool counts;
  };
  // 18446744073709551615 is the largest unsigned 64-bit value; one more still parses as JSON but
  // no longer counts.
  for (const Case& c : {Case{"1920", true}, Case{"1920.0", false}, Case{"-1", false},
                        Case{"1e3", false}, Case{"\"1920\"", false}, Case{"18446744073709551615", true},
                        Case{"18446744073709551616", false}}) {
    auto v = parse_json(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(json_unsigned(*v).has_value(), c.counts) << c.text;
  }
}

TEST(Json, CompactFormHasKeysInByteOrder) {
  Json j = {{"type", "welcome"}, {"pv", 3}, {"min", 1}};
  EXPECT_EQ(dump_compact(j), R"({"min":1,"pv":3,"type":"welcome"})");
}

}  // namespace
}  // namespace zelvane

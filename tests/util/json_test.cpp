#include "util/json.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

TEST(Json, DeepNestingIsAParseErrorNotACrash) {
  std::string deep(100000, '[');
  auto r = parse_json(deep);
  ASSERT_FALSE(r.has_value());
  std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(parse_json(ok).has_value());
  // Brackets inside strings do not count.
  EXPECT_TRUE(parse_json("\"" + deep + "\"").has_value());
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

#include "bin/setup/core/version.h"

#include <gtest/gtest.h>

#include "bin/setup/core/names.h"
#include "bin/setup/core/run_stamp.h"

namespace zelvane::setup {
namespace {

struct VersionCase {
  const char* text;
  const char* error;  // nullptr: parses
  InstallerVersion parsed;
};

TEST(ParseVersion, NumbersOrTheFirstPartsParserError) {
  const VersionCase cases[] = {
      {"0.4.5", nullptr, {0, 4, 5}},
      {"+1.+02.3", nullptr, {1, 2, 3}},
      {"4294967295.0.0", nullptr, {4294967295u, 0, 0}},
      {"4294967296.0.0", "number too large to fit in target type", {}},
      {"99999999999x.0.0", "number too large to fit in target type", {}},
      {"1.2.x", "invalid digit found in string", {}},
      {"1.2.3a", "invalid digit found in string", {}},
      {"latest", "invalid digit found in string", {}},
      {"+.1.2", "invalid digit found in string", {}},
      {"-1.0.0", "invalid digit found in string", {}},
      {"++1.0.0", "invalid digit found in string", {}},
      {" 1.0.0", "invalid digit found in string", {}},
      {"1..2", "cannot parse integer from empty string", {}},
      {"", "cannot parse integer from empty string", {}},
      {"1.2.", "cannot parse integer from empty string", {}},
      {"1.2", "Invalid installation version", {}},
      {"1.2.3.4", "Invalid installation version", {}},
      {"7", "Invalid installation version", {}},
      // The first bad part decides, even when the count is wrong too.
      {"1.x.", "invalid digit found in string", {}},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = parse_version(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_EQ(*result, c.parsed);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().chain_text(), c.error);
    }
  }
}

TEST(RefuseDowngrade, ComparesByNumberAndRefusesOnlyNewer) {
  struct Case {
    const char* installed;
    const char* own;
    const char* error;
  };
  const Case cases[] = {
      {"0.4.5", "0.4.5", nullptr},
      {"0.4.4", "0.4.5", nullptr},
      {"0.9.9", "0.10.0", nullptr},
      {"0.10.0", "0.9.9", "已安装更新的版本，不能覆盖降级。 / A newer version is installed."},
      {"+0.4.5", "0.4.5", nullptr},
      {"1.0.0", "0.99.99", "已安装更新的版本，不能覆盖降级。 / A newer version is installed."},
      {"0.4.6", "0.4.5", "已安装更新的版本，不能覆盖降级。 / A newer version is installed."},
      {"0.4", "0.4.5", "Invalid installation version"},
      {"0.4.5", "x.4.5", "invalid digit found in string"},
      // The installed text is parsed first.
      {"1..0", "x", "cannot parse integer from empty string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.installed) + " over " + c.own);
    Status status = refuse_downgrade(c.installed, c.own);
    if (c.error == nullptr) {
      EXPECT_TRUE(status.has_value()) << status.error().message();
    } else {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().chain_text(), c.error);
    }
  }
  EXPECT_TRUE(parse_version(INSTALLER_VERSION).has_value());
}

TEST(RunStamp, NanosecondsSince1970InDecimal) {
  struct Case {
    std::uint64_t filetime;
    const char* stamp;  // nullptr: the clock is before 1970
  };
  const Case cases[] = {
      {kFiletimeAt1970, "0"},
      {kFiletimeAt1970 + 1, "100"},
      {kFiletimeAt1970 - 1, nullptr},
      {0, nullptr},
      // 2026-12-27 00:00:00 UTC.
      {kFiletimeAt1970 + 17'983'296'000'000'000ull, "1798329600000000000"},
      // Past what 64 bits of nanoseconds hold.
      {UINT64_MAX, "1833029933770955161500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filetime);
    auto stamp = run_stamp_from_filetime(c.filetime);
    if (c.stamp == nullptr) {
      ASSERT_FALSE(stamp.has_value());
      EXPECT_EQ(stamp.error().chain_text(), "second time provided was later than self");
    } else {
      ASSERT_TRUE(stamp.has_value());
      EXPECT_EQ(*stamp, c.stamp);
    }
  }
}

}  // namespace
}  // namespace zelvane::setup

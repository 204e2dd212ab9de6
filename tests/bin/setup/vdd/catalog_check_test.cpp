#include "bin/setup/vdd/catalog_check.h"

#include <gtest/gtest.h>

#include "bin/setup/fake_script_runner.h"

namespace zelvane::setup {
namespace {

TEST(VerifyDriverCatalog, OnlyExitCodeZeroTrustsTheCatalog) {
  struct Case {
    Result<std::uint32_t> answer;
    std::string expected;  // empty: success
  };
  const Case cases[] = {
      {0u, ""},
      {2u, "Windows did not trust the original driver catalog; installation stopped"},
      {1u, "Windows did not trust the original driver catalog; installation stopped"},
      {std::unexpected(Error("The system cannot find the file specified. (0x80070002)")),
       "The system cannot find the file specified. (0x80070002)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    FakeScriptRunner runner;
    runner.answers.push_back(c.answer);
    Status status = verify_driver_catalog(runner, "C:\\Program Files\\Zelvane\\.stage-1\\driver\\wbzvdd.cat");
    EXPECT_EQ(status ? std::string() : status.error().chain_text(), c.expected);
    ASSERT_EQ(runner.scripts.size(), 1u);
  }
}

TEST(VerifyDriverCatalog, ThePathReachesTheScriptQuotedAndInvalidTextIsRefused) {
  FakeScriptRunner runner;
  ASSERT_TRUE(verify_driver_catalog(runner, "C:\\Bob's \xE2\x80\x99stage\\driver\\wbzvdd.cat"));
  ASSERT_EQ(runner.scripts.size(), 1u);
  EXPECT_EQ(runner.scripts[0], catalog_check_script("C:\\Bob's \xE2\x80\x99stage\\driver\\wbzvdd.cat"));
  EXPECT_NE(runner.scripts[0].find("-LiteralPath 'C:\\Bob''s \xE2\x80\x99\xE2\x80\x99stage\\driver\\wbzvdd.cat'"),
            std::string::npos);

  FakeScriptRunner untouched;
  Status invalid = verify_driver_catalog(untouched, "C:\\\xFF\\wbzvdd.cat");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().chain_text(), "Invalid catalog path");
  EXPECT_TRUE(untouched.scripts.empty());
}

}  // namespace
}  // namespace zelvane::setup

#include "bin/setup/files/busy_retry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvane::setup {
namespace {

Error os_error(int code) {
  return Error::io(IoKind::other, code, "os failure (os error " + std::to_string(code) + ")");
}

// A rename that fails with the given codes in turn and then succeeds.
struct FlakyRename {
  std::vector<int> failures;
  int calls = 0;
  Status operator()() {
    const int at = calls++;
    if (at < static_cast<int>(failures.size())) return std::unexpected(os_error(failures[at]));
    return {};
  }
};

TEST(RetryWhileBusy, TriesTheTwoBusyErrorsAgainAndGivesUpWithTheLast) {
  static constexpr int kDenied = 5, kSharing = 32, kNotFound = 2, kNotSame = 17;
  struct Case {
    const char* name;
    std::vector<int> failures;
    int calls;
    int error;  // 0: success
  };
  const std::vector<Case> cases = {
      {"succeeds at once", {}, 1, 0},
      {"access denied twice", {kDenied, kDenied}, 3, 0},
      {"sharing violation then denied", {kSharing, kDenied}, 3, 0},
      {"busy until the last attempt", std::vector<int>(kBusyAttempts - 1, kSharing), kBusyAttempts, 0},
      {"busy throughout", std::vector<int>(kBusyAttempts + 3, kDenied), kBusyAttempts, kDenied},
      {"the last busy code is given", [] {
         std::vector<int> f(kBusyAttempts, kDenied);
         f.back() = kSharing;
         return f;
       }(), kBusyAttempts, kSharing},
      {"not found is not retried", {kNotFound}, 1, kNotFound},
      {"another volume is not retried", {kNotSame}, 1, kNotSame},
      {"busy, then another error ends it", {kDenied, kNotFound}, 2, kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlakyRename rename{c.failures};
    std::vector<int> sleeps;
    Status s = retry_while_busy([&] { return rename(); }, [&](int ms) { sleeps.push_back(ms); });
    EXPECT_EQ(rename.calls, c.calls);
    // One wait between two attempts, none after the last.
    EXPECT_EQ(sleeps, std::vector<int>(c.calls - 1, kBusyRetryDelayMs));
    if (c.error == 0) {
      EXPECT_TRUE(s);
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().os_code(), c.error);
    }
  }
}

}  // namespace
}  // namespace zelvane::setup

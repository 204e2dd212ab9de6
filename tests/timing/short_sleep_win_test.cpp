// The short sleep of the Windows build, through the session's and the encoder's real clocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session/streaming.h"
#include "timing/short_sleep.h"
#include "win/encoder/encoder_flow.h"

namespace zelvane {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

struct Observed {
  std::optional<SleepWay> before, after;
  std::vector<Steady::duration> slept;
};

// Runs `sleep` a few times on a thread of its own, so the thread's sleeper is made by it.
Observed on_fresh_thread(const std::function<void()>& sleep) {
  Observed o;
  std::thread([&] {
    o.before = short_sleep_way();
    for (int i = 0; i < 5; ++i) {
      const auto start = Steady::now();
      sleep();
      o.slept.push_back(Steady::now() - start);
    }
    o.after = short_sleep_way();
  }).join();
  return o;
}

TEST(ShortSleepWin, SessionAndEncoderClocksSleepOnTheHighResolutionTimer) {
  encoder::SteadyEncoderClock encoder_clock;
  struct Case {
    std::string name;
    std::function<void()> sleep;
    Steady::duration asked;
  };
  const std::vector<Case> cases = {
      {"streaming loop turn", [] { system_loop_clock().sleep(milliseconds(2)); }, milliseconds(2)},
      {"encoder poll", [&] { encoder_clock.sleep_for(milliseconds(1)); }, milliseconds(1)},
      {"short sleep", [] { short_sleep(microseconds(1500)); }, microseconds(1500)},
  };
  for (const Case& c : cases) {
    const Observed o = on_fresh_thread(c.sleep);
    EXPECT_FALSE(o.before) << c.name;
    if (!o.after) {
      ADD_FAILURE() << c.name << ": the clock did not sleep through the short sleep";
      continue;
    }
    EXPECT_EQ(sleep_way_name(*o.after), sleep_way_name(SleepWay::high_resolution_timer)) << c.name;
    for (const auto slept : o.slept) EXPECT_GE(slept, c.asked) << c.name;
  }
}

// The real calls, written down with what each answered; with refuse_timer the high-resolution
// flag is refused as a system before 1803 refuses it.
class RecordedSystem final : public SleepSystem {
 public:
  RecordedSystem(std::vector<std::string>& calls, bool refuse_timer) : calls_(calls), refuse_timer_(refuse_timer) {}
  bool open_high_resolution_timer() override {
    const bool opened = !refuse_timer_ && real_->open_high_resolution_timer();
    calls_.push_back(opened ? "timer opened" : "timer refused");
    return opened;
  }
  bool wait_on_timer(microseconds d) override {
    const bool waited = real_->wait_on_timer(d);
    calls_.push_back(waited ? "timer waited" : "timer wait failed");
    return waited;
  }
  bool begin_fine_timer_period() override {
    const bool begun = real_->begin_fine_timer_period();
    calls_.push_back(begun ? "period begun" : "period refused");
    return begun;
  }
  void end_fine_timer_period() override {
    calls_.push_back("period ended");
    real_->end_fine_timer_period();
  }
  bool keep_timer_resolution_when_hidden() override {
    calls_.push_back("keep when hidden");
    return real_->keep_timer_resolution_when_hidden();
  }
  void plain_sleep(microseconds d) override {
    calls_.push_back("plain");
    real_->plain_sleep(d);
  }

 private:
  std::vector<std::string>& calls_;
  bool refuse_timer_;
  std::unique_ptr<SleepSystem> real_ = make_system_sleep();
};

// Three 2 ms sleeps of one sleeper over the real calls: each lasts at least what was asked.
std::vector<std::string> three_sleeps(bool refuse_timer, SleepWay expected_way) {
  std::vector<std::string> calls;
  {
    ShortSleeper sleeper(std::make_unique<RecordedSystem>(calls, refuse_timer));
    EXPECT_EQ(sleep_way_name(sleeper.way()), sleep_way_name(expected_way));
    for (int i = 0; i < 3; ++i) {
      const auto start = Steady::now();
      sleeper.sleep(milliseconds(2));
      EXPECT_GE(Steady::now() - start, milliseconds(2));
    }
  }
  return calls;
}

// A wait that failed every time would still sleep, through the plain sleep, and the clocks'
// test above would not tell: here every wait must be the timer's own.
TEST(ShortSleepWin, TheRealTimerWaitsEveryTimeWithoutThePlainSleep) {
  EXPECT_THAT(three_sleeps(false, SleepWay::high_resolution_timer),
              ::testing::ElementsAre("timer opened", "timer waited", "timer waited", "timer waited"));
}

TEST(ShortSleepWin, RefusedTimerFallsBackToTheRaisedResolutionForTheSleepersLife) {
  EXPECT_THAT(three_sleeps(true, SleepWay::raised_timer_resolution),
              ::testing::ElementsAre("timer refused", "period begun", "keep when hidden", "plain", "plain",
                                     "plain", "period ended"));
}

}  // namespace
}  // namespace zelvane

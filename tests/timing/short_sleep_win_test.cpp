// The short sleep of the Windows build, through the session's and the encoder's real clocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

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

// The real calls, with the high-resolution flag refused as a system before 1803 refuses it.
class TimerRefused final : public SleepSystem {
 public:
  explicit TimerRefused(std::vector<std::string>& calls) : calls_(calls) {}
  bool open_high_resolution_timer() override { return false; }
  bool wait_on_timer(microseconds d) override { return real_->wait_on_timer(d); }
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
  std::unique_ptr<SleepSystem> real_ = make_system_sleep();
};

TEST(ShortSleepWin, RefusedTimerFallsBackToTheRaisedResolutionForTheSleepersLife) {
  std::vector<std::string> calls;
  {
    ShortSleeper sleeper(std::make_unique<TimerRefused>(calls));
    EXPECT_EQ(sleep_way_name(sleeper.way()), sleep_way_name(SleepWay::raised_timer_resolution));
    for (int i = 0; i < 3; ++i) {
      const auto start = Steady::now();
      sleeper.sleep(milliseconds(2));
      EXPECT_GE(Steady::now() - start, milliseconds(2));
    }
  }
  EXPECT_THAT(calls, ::testing::ElementsAre("period begun", "keep when hidden", "plain", "plain",
                                            "plain", "period ended"));
}

}  // namespace
}  // namespace zelvane

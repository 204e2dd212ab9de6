/*
 * Checks how a sleeper picks its way to sleep, falls back and cleans up, by comparing the complete
 * call log of a fake system with the expected order. Those tests take no real time. The last test
 * goes through the per-thread short_sleep functions and measures a real sleep with the steady
 * clock.
 */
#include "timing/short_sleep.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "timing/fake_sleep_system.h"

namespace zelvane {
namespace {

using std::chrono::microseconds;
using ::testing::ElementsAreArray;

TEST(ShortSleeper, ChoosesTheFirstWayTheSystemGrantsAndUndoesIt) {
  struct Case {
    std::string name;
    SleepAnswers answers;
    SleepWay way;
    // Construction, one 2 ms sleep, destruction.
    std::vector<std::string> calls;
  };
  // The rows walk down the fallbacks: the timer is tried first, then the raised period, then the
  // plain sleep. "end period" appears just where the period was granted, so a refused period is
  // not ended. A failed timer wait falls back to a plain sleep for that turn and leaves the chosen
  // way unchanged.
  const std::vector<Case> cases = {
      {"high-resolution timer", {}, SleepWay::high_resolution_timer, {"open timer", "timer 2000"}},
      {"timer refused",
       {.timer = false},
       SleepWay::raised_timer_resolution,
       {"open timer", "begin period", "keep when hidden", "plain 2000", "end period"}},
      // Before Windows 11 there is no hidden-window rule to opt out of; the tick still holds.
      {"hidden rule unknown",
       {.timer = false, .keep = false},
       SleepWay::raised_timer_resolution,
       {"open timer", "begin period", "keep when hidden", "plain 2000", "end period"}},
      {"everything refused",
       {.timer = false, .period = false},
       SleepWay::plain,
       {"open timer", "begin period", "plain 2000"}},
      // A timer that cannot be set this time still lets the turn sleep.
      {"timer wait fails",
       {.timer_waits = false},
       SleepWay::high_resolution_timer,
       {"open timer", "timer 2000", "plain 2000"}},
  };
  for (const Case& c : cases) {
    auto calls = std::make_shared<std::vector<std::string>>();
    {
      // The inner scope destroys the sleeper before the log is compared; otherwise "end period"
      // would be missing from it.
      ShortSleeper sleeper(std::make_unique<FakeSleepSystem>(c.answers, calls));
      EXPECT_EQ(sleeper.way(), c.way) << c.name;
      sleeper.sleep(std::chrono::milliseconds(2));
    }
    EXPECT_THAT(*calls, ElementsAreArray(c.calls)) << c.name;
  }
}

TEST(ShortSleeper, TheWayIsChosenOnceAndKeptForEverySleep) {
  auto calls = std::make_shared<std::vector<std::string>>();
  ShortSleeper sleeper(std::make_unique<FakeSleepSystem>(SleepAnswers{}, calls));
  for (int i = 0; i < 3; ++i) sleeper.sleep(microseconds(1500));
  // A single "open timer" before three waits shows that later sleeps do not ask the system again.
  EXPECT_THAT(*calls,
              ElementsAreArray({"open timer", "timer 1500", "timer 1500", "timer 1500"}));
}

TEST(ShortSleeper, NothingToWaitOnlyYields) {
  // Zero and negative durations both end as "plain 0": the -5 is not passed on, and the timer is
  // left alone although it was opened.
  for (const microseconds d : {microseconds(0), microseconds(-5)}) {
    auto calls = std::make_shared<std::vector<std::string>>();
    ShortSleeper sleeper(std::make_unique<FakeSleepSystem>(SleepAnswers{}, calls));
    sleeper.sleep(d);
    EXPECT_THAT(*calls, ElementsAreArray({"open timer", "plain 0"})) << d.count();
  }
}

TEST(ShortSleep, EachThreadMakesItsSleeperOnItsFirstSleep) {
  std::optional<SleepWay> before, after;
  std::chrono::steady_clock::duration slept{};
  // A new thread has no sleeper yet, whatever other tests did on theirs. The join makes the values
  // written by the thread readable below.
  std::thread([&] {
    before = short_sleep_way();
    const auto start = std::chrono::steady_clock::now();
    short_sleep(std::chrono::milliseconds(2));
    slept = std::chrono::steady_clock::now() - start;
    after = short_sleep_way();
  }).join();
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
  EXPECT_GE(slept, std::chrono::milliseconds(2));
}

}  // namespace
}  // namespace zelvane

// A SleepSystem that answers as told and writes down every call, in order.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "timing/short_sleep.h"

namespace zelvane {

// The defaults grant everything, so a test names just the refusals, as in {.timer = false}. An
// answer stays the same for the life of the fake.
struct SleepAnswers {
  bool timer = true;
  bool timer_waits = true;
  bool period = true;
  bool keep = true;
};

class FakeSleepSystem final : public SleepSystem {
 public:
  // The log is shared with the test because the sleeper owns the fake: calls made while the
  // sleeper is destroyed, such as "end period", can still be read afterwards.
  FakeSleepSystem(SleepAnswers answers, std::shared_ptr<std::vector<std::string>> calls)
      : answers_(answers), calls_(std::move(calls)) {}

  bool open_high_resolution_timer() override {
    calls_->push_back("open timer");
    return answers_.timer;
  }
  // Durations are logged in microseconds, so 2 ms reads "timer 2000". The call returns at once
  // without waiting.
  bool wait_on_timer(std::chrono::microseconds d) override {
    calls_->push_back("timer " + std::to_string(d.count()));
    return answers_.timer_waits;
  }
  bool begin_fine_timer_period() override {
    calls_->push_back("begin period");
    return answers_.period;
  }
  void end_fine_timer_period() override { calls_->push_back("end period"); }
  bool keep_timer_resolution_when_hidden() override {
    calls_->push_back("keep when hidden");
    return answers_.keep;
  }
  void plain_sleep(std::chrono::microseconds d) override {
    calls_->push_back("plain " + std::to_string(d.count()));
  }

 private:
  SleepAnswers answers_;
  std::shared_ptr<std::vector<std::string>> calls_;
};

}  // namespace zelvane

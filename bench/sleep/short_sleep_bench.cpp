// How long 500 sleeps of 2 ms take: through the short sleep that a session's clocks use, through
// its fallback (the timer refused, as on systems before Windows 10 1803), and through the plain
// sleep. 1000 ms is the ideal; on Windows at the default tick the plain sleep takes about 8 s.
//
//   bench_short_sleep [ROUNDS]
//
// Prints one line per way: its name, a tab, the fastest round's milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "timing/short_sleep.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr int kSleeps = 500;
constexpr std::chrono::milliseconds kTurn{2};

double fastest_ms(int rounds, const std::function<void()>& sleep) {
  double best = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Steady::now();
    for (int i = 0; i < kSleeps; ++i) sleep();
    const double ms = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
    best = r == 0 ? ms : std::min(best, ms);
  }
  return best;
}

// The system's own calls with the high-resolution timer refused.
class TimerRefused final : public zelvane::SleepSystem {
 public:
  bool open_high_resolution_timer() override { return false; }
  bool wait_on_timer(std::chrono::microseconds d) override { return real_->wait_on_timer(d); }
  bool begin_fine_timer_period() override { return real_->begin_fine_timer_period(); }
  void end_fine_timer_period() override { real_->end_fine_timer_period(); }
  bool keep_timer_resolution_when_hidden() override {
    return real_->keep_timer_resolution_when_hidden();
  }
  void plain_sleep(std::chrono::microseconds d) override { real_->plain_sleep(d); }

 private:
  std::unique_ptr<zelvane::SleepSystem> real_ = zelvane::make_system_sleep();
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc == 2 ? std::atoi(argv[1]) : 3;
  if (rounds <= 0) {
    std::fprintf(stderr, "usage: bench_short_sleep [ROUNDS]\n");
    return 2;
  }
  const double short_ms = fastest_ms(rounds, [] { zelvane::short_sleep(kTurn); });
  const std::string way(zelvane::sleep_way_name(zelvane::short_sleep_way().value()));
  std::printf("short sleep (%s)\t%.1f\n", way.c_str(), short_ms);
  {
    zelvane::ShortSleeper fallback(std::make_unique<TimerRefused>());
    const std::string fallback_way(zelvane::sleep_way_name(fallback.way()));
    const double ms = fastest_ms(rounds, [&] { fallback.sleep(kTurn); });
    std::printf("fallback (%s)\t%.1f\n", fallback_way.c_str(), ms);
  }
  // Plain sleep last, so no raised tick of the fallback is still held while it runs.
  std::printf("plain sleep\t%.1f\n", fastest_ms(rounds, [] { std::this_thread::sleep_for(kTurn); }));
  return 0;
}

#include <thread>

#include "timing/short_sleep.h"

namespace zelvane {
namespace {

// A sleep here already lasts what it is asked; there is nothing finer to ask for.
class PlainSleepSystem final : public SleepSystem {
 public:
  bool open_high_resolution_timer() override { return false; }
  bool wait_on_timer(std::chrono::microseconds) override { return false; }
  bool begin_fine_timer_period() override { return false; }
  void end_fine_timer_period() override {}
  bool keep_timer_resolution_when_hidden() override { return false; }
  void plain_sleep(std::chrono::microseconds duration) override {
    if (duration.count() == 0) {
      std::this_thread::yield();
      return;
    }
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

std::unique_ptr<SleepSystem> make_system_sleep() { return std::make_unique<PlainSleepSystem>(); }

}  // namespace zelvane

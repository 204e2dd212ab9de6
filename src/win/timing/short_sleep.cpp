#include "win/timing/short_sleep.h"

namespace zelvane {

std::string_view sleep_way_name(SleepWay way) {
  switch (way) {
    case SleepWay::high_resolution_timer:
      return "high-resolution timer";
    case SleepWay::raised_timer_resolution:
      return "raised timer resolution";
    case SleepWay::plain:
      break;
  }
  return "plain sleep";
}

ShortSleeper::ShortSleeper(std::unique_ptr<SleepSystem> system) : system_(std::move(system)) {
  if (system_->open_high_resolution_timer()) {
    way_ = SleepWay::high_resolution_timer;
  } else if (system_->begin_fine_timer_period()) {
    // The finer tick is worth little if the system drops it while the sender sits hidden in
    // the notification area; where the request is not understood there is no such rule.
    system_->keep_timer_resolution_when_hidden();
    way_ = SleepWay::raised_timer_resolution;
  }
}

ShortSleeper::~ShortSleeper() {
  if (way_ == SleepWay::raised_timer_resolution) system_->end_fine_timer_period();
}

void ShortSleeper::sleep(std::chrono::microseconds duration) {
  if (duration <= std::chrono::microseconds::zero()) {
    system_->plain_sleep(std::chrono::microseconds::zero());
    return;
  }
  if (way_ == SleepWay::high_resolution_timer && system_->wait_on_timer(duration)) return;
  system_->plain_sleep(duration);
}

namespace {

thread_local std::unique_ptr<ShortSleeper> thread_sleeper;

}  // namespace

void short_sleep(std::chrono::microseconds duration) {
  if (!thread_sleeper) thread_sleeper = std::make_unique<ShortSleeper>(make_system_sleep());
  thread_sleeper->sleep(duration);
}

std::optional<SleepWay> short_sleep_way() {
  if (!thread_sleeper) return std::nullopt;
  return thread_sleeper->way();
}

}  // namespace zelvane

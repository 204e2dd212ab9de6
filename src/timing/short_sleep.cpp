#include "timing/short_sleep.h"

#include <pthread.h>

#include <mutex>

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

// The sleeper hangs on a thread key rather than a thread_local with a destructor: the MinGW
// runtime may free a thread's emulated thread-local block before it runs such destructors.
pthread_key_t sleeper_key;
std::once_flag sleeper_key_once;

void destroy_sleeper(void* sleeper) { delete static_cast<ShortSleeper*>(sleeper); }

pthread_key_t thread_sleeper_key() {
  std::call_once(sleeper_key_once, [] { pthread_key_create(&sleeper_key, destroy_sleeper); });
  return sleeper_key;
}

ShortSleeper* thread_sleeper() {
  return static_cast<ShortSleeper*>(pthread_getspecific(thread_sleeper_key()));
}

}  // namespace

void short_sleep(std::chrono::microseconds duration) {
  ShortSleeper* sleeper = thread_sleeper();
  if (sleeper == nullptr) {
    sleeper = new ShortSleeper(make_system_sleep());
    pthread_setspecific(thread_sleeper_key(), sleeper);
  }
  sleeper->sleep(duration);
}

std::optional<SleepWay> short_sleep_way() {
  const ShortSleeper* sleeper = thread_sleeper();
  if (sleeper == nullptr) return std::nullopt;
  return sleeper->way();
}

}  // namespace zelvane

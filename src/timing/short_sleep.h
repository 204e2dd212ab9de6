// Sleeps of a few milliseconds on a session's path (the streaming loop's turn, an encoder poll, a
// duplication wait) that last the time asked for and not until the system's next timer tick.
// Each thread that sleeps gets its own sleeper on its first sleep and keeps it until it ends; the
// way it sleeps is chosen once, when it is made. Long waits do not need this and do not use it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace zelvane {

enum class SleepWay {
  high_resolution_timer,    // a waitable timer that ends when asked, whatever the tick
  raised_timer_resolution,  // the plain sleep under a 1 ms tick held while the sleeper lives
  plain,                    // the plain sleep, at whatever tick the system gives
};

std::string_view sleep_way_name(SleepWay way);

// What the system offers a sleeper. The Windows layer only makes the calls; the order of the
// attempts and what a refusal leads to are ShortSleeper's.
class SleepSystem {
 public:
  virtual ~SleepSystem() = default;
  // A high-resolution waitable timer of this sleeper's own; false when the system refuses one.
  virtual bool open_high_resolution_timer() = 0;
  // One wait of `duration` on that timer; false when the timer could not be set or waited on.
  virtual bool wait_on_timer(std::chrono::microseconds duration) = 0;
  // A 1 ms timer resolution for the process until end_fine_timer_period; false when refused.
  virtual bool begin_fine_timer_period() = 0;
  virtual void end_fine_timer_period() = 0;
  // Asks that the process keep the resolution it asked for while its windows are hidden;
  // false when the system does not take the request (older systems have no such rule).
  virtual bool keep_timer_resolution_when_hidden() = 0;
  // The plain sleep of at least `duration` (0: give up the rest of the time slice).
  virtual void plain_sleep(std::chrono::microseconds duration) = 0;
};

// Chooses its way at construction and sleeps that way; owned and used by one thread. What
// cannot sleep short sleeps plainly: a refusal is never an error.
class ShortSleeper {
 public:
  explicit ShortSleeper(std::unique_ptr<SleepSystem> system);
  ~ShortSleeper();
  ShortSleeper(const ShortSleeper&) = delete;
  ShortSleeper& operator=(const ShortSleeper&) = delete;

  void sleep(std::chrono::microseconds duration);
  SleepWay way() const { return way_; }

 private:
  std::unique_ptr<SleepSystem> system_;
  SleepWay way_ = SleepWay::plain;
};

// The system's calls for one sleeper: Windows' timers, or the plain sleep on other systems
// (where it already lasts what it is asked).
std::unique_ptr<SleepSystem> make_system_sleep();

// Sleeps at least `duration` through the calling thread's sleeper, made on its first call.
void short_sleep(std::chrono::microseconds duration);

// The way the calling thread's short sleeps go; nothing before the thread's first one.
std::optional<SleepWay> short_sleep_way();

}  // namespace zelvane

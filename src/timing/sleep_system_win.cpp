// Sleep alone is not enough: it ends at the next timer tick, 15.6 ms by default, and Windows 11
// keeps a process whose windows are all hidden at that tick even when it asks for a finer one.
#include <windows.h>
#include <timeapi.h>

#include "win/common/scoped_handle.h"
#include "timing/short_sleep.h"

// Windows 10 version 1803 and later; MinGW-w64's synchapi.h does not declare it yet.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace zelvane {
namespace {

DWORD whole_milliseconds_up(std::chrono::microseconds duration) {
  return static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(duration).count());
}

class WinSleepSystem final : public SleepSystem {
 public:
  bool open_high_resolution_timer() override {
    // Systems before 1803 refuse the flag (ERROR_INVALID_PARAMETER) and give no timer.
    timer_.reset(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        TIMER_ALL_ACCESS));
    return timer_.is_valid();
  }

  bool wait_on_timer(std::chrono::microseconds duration) override {
    LARGE_INTEGER due{};
    due.QuadPart = -duration.count() * 10;  // relative, in 100-nanosecond units
    if (!SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE)) return false;
    return WaitForSingleObject(timer_.get(), INFINITE) == WAIT_OBJECT_0;
  }

  bool begin_fine_timer_period() override { return timeBeginPeriod(1) == TIMERR_NOERROR; }
  void end_fine_timer_period() override { timeEndPeriod(1); }

  bool keep_timer_resolution_when_hidden() override {
    // Control of the timer-resolution rule with its state off: always honour the request.
    PROCESS_POWER_THROTTLING_STATE state{};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    state.ControlMask = PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
    state.StateMask = 0;
    return SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state,
                                 sizeof(state)) != FALSE;
  }

  void plain_sleep(std::chrono::microseconds duration) override {
    Sleep(whole_milliseconds_up(duration));
  }

 private:
  win::ScopedKernelHandle timer_;
};

}  // namespace

std::unique_ptr<SleepSystem> make_system_sleep() { return std::make_unique<WinSleepSystem>(); }

}  // namespace zelvane

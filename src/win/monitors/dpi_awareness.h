// This thread's DPI awareness for the length of a scope. Per thread, not per process: the
// installer's message boxes and completion page, made in fixed pixels, stay as Windows scales a
// DPI-unaware program's windows, while the display routines on the same thread see real pixels.
#pragma once

#include <windows.h>

#include <initializer_list>

namespace zelvane::win {

// Sets the thread's awareness to the first of the contexts that Windows accepts and puts the
// previous one back when it ends, on every way out. When Windows refuses all of them the thread
// keeps its awareness and nothing is put back.
class ScopedThreadDpiAwareness {
 public:
  explicit ScopedThreadDpiAwareness(std::initializer_list<DPI_AWARENESS_CONTEXT> wanted);
  ~ScopedThreadDpiAwareness();
  ScopedThreadDpiAwareness(const ScopedThreadDpiAwareness&) = delete;
  ScopedThreadDpiAwareness& operator=(const ScopedThreadDpiAwareness&) = delete;

  bool entered() const { return previous_ != nullptr; }

 private:
  DPI_AWARENESS_CONTEXT previous_ = nullptr;
};

// Per-monitor aware, version 2 first; Windows 10 before version 1703 (and Wine) refuse version 2
// and take version 1, which reports the same real pixels.
inline ScopedThreadDpiAwareness per_monitor_dpi_awareness() {
  return ScopedThreadDpiAwareness({DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2,
                                   DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE});
}

}  // namespace zelvane::win

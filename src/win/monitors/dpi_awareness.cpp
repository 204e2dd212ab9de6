#include "win/monitors/dpi_awareness.h"

#include <span>

#include "win/monitors/display_rules.h"

namespace zelvane::win {

ScopedThreadDpiAwareness::ScopedThreadDpiAwareness(
    std::initializer_list<DPI_AWARENESS_CONTEXT> wanted)
    : previous_(enter_first_accepted(std::span<const DPI_AWARENESS_CONTEXT>(wanted),
                                     [](DPI_AWARENESS_CONTEXT c) {
                                       return SetThreadDpiAwarenessContext(c);
                                     })) {}

ScopedThreadDpiAwareness::~ScopedThreadDpiAwareness() {
  if (previous_ != nullptr) SetThreadDpiAwarenessContext(previous_);
}

}  // namespace zelvane::win

// The windowed sender: single instance, the two window classes, the main window with its
// controls and notification-area icon, and the message loop, all on the calling thread, which
// becomes the UI thread. Returns when the user quits (or at once when another sender runs).
#pragma once

#include <functional>

#include "util/error.h"
#include "win/ui/ui_port.h"

namespace zelvane::win {

// What a test replaces; the program passes nothing.
struct GuiHooks {
  // Adjusts the platform before the application state is made: a test gives discovery and
  // sessions fakes of its own, so that no mDNS query leaves the machine.
  std::function<void(ui::Platform&)> adjust_platform;
  // Consulted before each main-window control is created; true makes that creation fail.
  std::function<bool(int id)> refuse_control;

};

Status run_gui(const GuiHooks& hooks = {});

}  // namespace zelvane::win

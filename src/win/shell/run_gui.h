// The windowed sender: single instance, the two window classes, the main window with its
// controls and notification-area icon, and the message loop, all on the calling thread, which
// becomes the UI thread. Returns when the user quits (or at once when another sender runs).
#pragma once

#include <windows.h>

#include <functional>

#include "util/error.h"
#include "win/ui/ui_port.h"

namespace zelvane::win {

class Shell;

// What the program's other modules and tests plug in.
struct GuiHooks {
  // Adjusts the platform before the application state is made: a test gives discovery and
  // sessions fakes of its own, so that no mDNS query leaves the machine.
  std::function<void(ui::Platform&)> adjust_platform;
  // Consulted before each main-window control is created; true makes that creation fail.
  std::function<bool(int id)> refuse_control;

  // The settings window, supplied by its own module: the procedure of its class and its
  // creation. Without them the class gets the default procedure and opening the window fails
  // with an error that the core shows.
  WNDPROC settings_procedure = nullptr;
  std::function<Status(Shell&)> create_settings_window;
};

Status run_gui(const GuiHooks& hooks = {});

}  // namespace zelvane::win

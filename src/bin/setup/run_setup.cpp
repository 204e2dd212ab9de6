/*
 * Makes the Windows system object and runs the setup flow on it, in the mode the arguments select.
 */
#include "bin/setup/run_setup.h"

#include "bin/setup/core/mode.h"
#include "bin/setup/flow/setup_flow.h"
#include "bin/setup/flow_win/setup_system_win.h"

namespace zelvane::setup {

int run_setup(std::span<const std::wstring_view> arguments) {
  std::unique_ptr<SetupSystem> system = make_windows_setup_system();
  return run_setup_flow(*system, setup_mode(arguments));
}

}  // namespace zelvane::setup

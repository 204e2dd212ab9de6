#include "bin/setup/run_setup.h"

#include "bin/setup/core/mode.h"
#include "bin/setup/core/texts.h"
#include "bin/setup/win/setup_locks.h"
#include "bin/setup/win/setup_ui.h"

namespace zelvane::setup {

namespace {

int end_with_failure(const Error& error) {
  show_message(failure_box_text(error), kFailureBoxType);
  return 1;
}

}  // namespace

int run_setup(std::span<const std::wstring_view> arguments) {
  // Held to the end of the process: one installer or uninstaller at a time.
  InstallerMutex installer = create_installer_mutex();
  switch (installer.state) {
    case InstallerMutex::State::failed:
      show_message(installer.error.message(), kSystemErrorBoxType);
      return 0;
    case InstallerMutex::State::exists:
      show_message(kBoxAnotherSetupRuns.text, kBoxAnotherSetupRuns.type);
      return 0;
    case InstallerMutex::State::held:
      break;
  }
  [[maybe_unused]] const SetupMode mode = setup_mode(arguments);
  return end_with_failure(Error(std::string(kSetupNotAvailable)));
}

}  // namespace zelvane::setup

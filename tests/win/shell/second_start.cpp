// Stands in for a second Zelvane.exe in the single-instance tests: the same start-up, with
// discovery and sessions that refuse to run, and only while the sender's mutex already exists,
// so it can never open a window of its own. Prints a failure the way the program does.
#include <windows.h>

#include <cstdio>
#include <string>

#include "win/shell/run_gui.h"
#include "win/shell/single_instance.h"

int wmain() {
  HANDLE existing = OpenMutexW(SYNCHRONIZE, FALSE, zelvane::win::kSingleInstanceMutex);
  if (existing == nullptr) return 3;
  CloseHandle(existing);
  zelvane::win::GuiHooks hooks;
  hooks.adjust_platform = [](zelvane::ui::Platform& p) {
    p.start_discovery = [](const zelvane::SharedReceivers&) -> zelvane::Result<zelvane::DiscoveryHandle> {
      return zelvane::fail("no discovery in this test program");
    };
    p.start_session = [](zelvane::ui::SessionStart) -> zelvane::Result<std::thread> {
      return zelvane::fail("no sessions in this test program");
    };
  };
  const zelvane::Status result = zelvane::win::run_gui(hooks);
  if (!result) {
    const std::string line = "Zelvane: " + result.error().chain_text() + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return 1;
  }
  return 0;
}

/*
 * Decides by the existence of a named mutex, not by owning it, whether this process is the first
 * sender, and otherwise brings the running one forward.
 */
#include "win/shell/single_instance.h"

#include <windows.h>

#include "win/common/win_error.h"
#include "win/ui/app_state.h"

namespace zelvane::win {

Result<std::variant<ScopedKernelHandle, AlreadyRunning>> acquire_single_instance() {
  HANDLE raw = CreateMutexW(nullptr, FALSE, kSingleInstanceMutex);
  // Read at once, before another call can overwrite it: success also reports ERROR_ALREADY_EXISTS
  // here.
  const DWORD error = GetLastError();
  if (raw == nullptr) return std::unexpected(hresult_error(HRESULT_FROM_WIN32(error)));
  ScopedKernelHandle mutex(raw);
  if (error != ERROR_ALREADY_EXISTS) return mutex;
  // The first sender holds the mutex before its window exists, hence the repeated search.
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (HWND other = FindWindowW(kMainClass, nullptr)) {
      PostMessageW(other, ui::kMsgActivate, 0, 0);
      SetForegroundWindow(other);
      return AlreadyRunning{};
    }
    Sleep(50);
  }
  return fail("Zelvane is already starting. Please try opening it again shortly.");
}

}  // namespace zelvane::win

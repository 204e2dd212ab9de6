/*
 * Uses named mutexes as signs of a running program, where existence counts and ownership does not,
 * and schedules deletions for the restart. Both creators share one helper and differ in how they
 * report a mutex that was already there: one as a state, the other as an error. A hold lasts as
 * long as the returned handle stays open.
 */
#include "bin/setup/win/setup_locks.h"

#include <windows.h>

#include "bin/setup/core/names.h"
#include "win/common/wide.h"
#include "win/common/win_error.h"

namespace zelvane::setup {

namespace {

struct MutexResult {
  win::ScopedKernelHandle handle;
  bool existed = false;
};

Result<MutexResult> create_mutex(std::wstring_view name) {
  const std::wstring text(name);
  // An existing mutex still gives a valid handle; only ERROR_ALREADY_EXISTS tells the two cases
  // apart.
  HANDLE h = CreateMutexW(nullptr, FALSE, text.c_str());
  // Read at once: the last error says whether the mutex was there before.
  const DWORD last = GetLastError();
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    SetLastError(last);
    return std::unexpected(win::last_win32_error());
  }
  return MutexResult{win::ScopedKernelHandle(h), last == ERROR_ALREADY_EXISTS};
}

}  // namespace

InstallerMutex create_installer_mutex() {
  InstallerMutex out;
  auto made = create_mutex(kInstallerMutexNameWide);
  if (!made) {
    out.error = made.error();
    return out;
  }
  if (made->existed) {
    out.state = InstallerMutex::State::exists;  // the handle closes here
    return out;
  }
  out.state = InstallerMutex::State::held;
  out.handle = std::move(made->handle);
  return out;
}

Result<win::ScopedKernelHandle> hold_app_instance_mutex() {
  auto made = create_mutex(kSenderMutexNameWide);
  if (!made) return std::unexpected(made.error());
  // The handle just opened closes with made, so a refused attempt does not keep the sender's mutex
  // alive.
  if (made->existed) return fail(std::string(kSenderIsRunning));
  return std::move(made->handle);
}

Status delete_at_reboot(std::string_view path) {
  const std::wstring wide = win::wide_from_utf8(path);
  if (!MoveFileExW(wide.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return std::unexpected(win::last_win32_error());
  return {};
}

}  // namespace zelvane::setup

#include "win/shell/shell_open.h"

#include <objbase.h>

#include <string>
#include <system_error>
#include <thread>

#include "win/common/scoped_handle.h"
#include "win/common/wide.h"

namespace zelvane::win {
namespace {

INT_PTR open_here(const std::wstring& target, ShellExecuteCall call) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // The opener thread has no message loop and ends as soon as the call returns: without NOASYNC
  // a DDE conversation that the shell starts on it could not finish, and the launch could fail.
  // Without FLAG_NO_UI a failure (a missing file, no program for it) would put up the shell's
  // own error box and hold the call, and the UI thread with it, until someone closed it.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  call(&info);  // hInstApp carries the outcome: above 32, or an SE_ERR_ code
  return reinterpret_cast<INT_PTR>(info.hInstApp);
}

// Runs on the opener thread. The apartment is joined as ShellExecute's callers are told to
// (OLE1 DDE off); when joining fails the call is made all the same, as it was from the MTA.
INT_PTR open_in_apartment(const std::wstring& target, ShellExecuteCall call) {
  const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const INT_PTR result = open_here(target, call);
  if (SUCCEEDED(joined)) CoUninitialize();
  return result;
}

// Waits for `done` while taking the messages that other threads send to this thread's windows.
// A handler may send to every top-level window (a DDE conversation starts that way) and wait for
// the answers; the UI thread, blocked in a plain join, would never give them. Posted messages
// stay queued for the message loop: the window procedures are in use and would drop them.
void wait_taking_sent_messages(HANDLE done) {
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_SENDMESSAGE, 0);
    if (woke != WAIT_OBJECT_0 + 1) return;  // done, or the wait failed and the join waits
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace

INT_PTR shell_open(std::string_view target, ShellExecuteCall call) {
  const std::wstring wide_target = wide_from_utf8(target);
  ScopedKernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  INT_PTR result = 0;
  std::thread opener;
  try {
    opener = std::thread([&] {
      result = open_in_apartment(wide_target, call);
      if (done) SetEvent(done.get());
    });
  } catch (const std::system_error&) {
    // No thread to be had: opening from this thread's apartment beats not opening.
    return open_here(wide_target, call);
  }
  if (done) wait_taking_sent_messages(done.get());
  opener.join();
  return result;
}

}  // namespace zelvane::win

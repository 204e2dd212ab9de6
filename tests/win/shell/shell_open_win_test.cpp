// shell_open under Wine, from a UI thread in the multithreaded apartment as the sender's is: the
// call reaches Wine's browser (a recorder, through tests/e2e/wine_prefix_run.py) and gives its
// result back, made with SEE_MASK_NOASYNC and no error UI on another thread that is in a
// single-threaded apartment, while the waiting UI thread still answers what is sent to its
// windows and keeps what is posted to them queued.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "win/common/linux_desktop.h"
#include "win/shell/shell_open.h"

namespace zelvane::win {
namespace {

using namespace std::chrono_literals;
using zelvane::testing::browser_log;
using zelvane::testing::desktop_available;

constexpr UINT kSentProbe = WM_APP + 40;
constexpr UINT kPostedProbe = WM_APP + 41;
constexpr LRESULT kAnswer = 42;

// What the call saw on its own thread, and what it was asked.
struct Seen {
  DWORD thread = 0;
  HRESULT apartment_query = E_FAIL;
  APTTYPE apartment = APTTYPE_CURRENT;
  bool sent_answered = false;
  bool called = false;
  DWORD size = 0;
  ULONG mask = 0;
  HWND owner = nullptr;
  std::wstring verb, file;
  bool parameters = true, folder = true;  // whether either was given
  int show = -1;
};
Seen seen;
HWND ui_window = nullptr;
int posted_handled = 0;

LRESULT CALLBACK ui_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kSentProbe) return kAnswer;
  if (message == kPostedProbe) {
    ++posted_handled;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Looks where it runs and what it is asked, sends to and posts to a window of the UI thread as a
// handler may (the send with a time-out, so a UI thread that does not answer fails the case
// instead of hanging it), then makes the real call.
BOOL WINAPI recording_call(SHELLEXECUTEINFOW* info) {
  seen.called = true;
  seen.size = info->cbSize;
  seen.mask = info->fMask;
  seen.owner = info->hwnd;
  seen.verb = info->lpVerb != nullptr ? info->lpVerb : L"(none)";
  seen.file = info->lpFile != nullptr ? info->lpFile : L"(none)";
  seen.parameters = info->lpParameters != nullptr;
  seen.folder = info->lpDirectory != nullptr;
  seen.show = info->nShow;
  seen.thread = GetCurrentThreadId();
  APTTYPEQUALIFIER qualifier{};
  seen.apartment_query = CoGetApartmentType(&seen.apartment, &qualifier);
  DWORD_PTR answer = 0;
  seen.sent_answered = SendMessageTimeoutW(ui_window, kSentProbe, 0, 0, SMTO_NORMAL, 5000, &answer) != 0 &&
                       answer == static_cast<DWORD_PTR>(kAnswer);
  PostMessageW(ui_window, kPostedProbe, 0, 0);
  // Asked to show its errors, the shell would hold the missing file's row in a box that nobody
  // closes; the case fails on the mask instead of hanging.
  if ((info->fMask & SEE_MASK_FLAG_NO_UI) == 0) return FALSE;
  return ShellExecuteExW(info);
}

void pump_posted() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

TEST(ShellOpen, OpensFromASingleThreadedApartmentOfItsOwnAndGivesTheResult) {
  if (!desktop_available()) GTEST_SKIP() << "needs tests/e2e/wine_prefix_run.py";
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = ui_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"ZelvaneShellOpenTest";
  ASSERT_NE(RegisterClassW(&window_class), 0);
  ui_window = CreateWindowExW(0, window_class.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              window_class.hInstance, nullptr);
  ASSERT_NE(ui_window, nullptr);

  struct Case {
    std::string target;
    bool opened;       // reaches the browser, result above 32
    INT_PTR result;    // when not opened: the call's own SE_ERR_ code
  };
  const std::vector<Case> cases = {
      {"https://zelvane.invalid/privacy", true, 0},
      {"https://zelvane.invalid/#download", true, 0},
      {"C:\\no such folder\\THIRD_PARTY_NOTICES.txt", false, SE_ERR_FNF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    seen = Seen{};
    posted_handled = 0;
    const std::size_t before = browser_log().size();
    const INT_PTR result = shell_open(c.target, recording_call);

    if (!seen.called) {
      ADD_FAILURE() << "shell_open did not make the call";
      continue;
    }
    EXPECT_EQ(seen.size, sizeof(SHELLEXECUTEINFOW));
    // The opener thread ends as soon as the call returns: the shell must finish on it first. A
    // failure is not shown: the missing file's row would wait on an error box.
    EXPECT_EQ(seen.mask, static_cast<ULONG>(SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI));
    EXPECT_EQ(seen.owner, nullptr);
    EXPECT_EQ(seen.verb, L"open");
    EXPECT_EQ(seen.file, std::wstring(c.target.begin(), c.target.end()));
    EXPECT_FALSE(seen.parameters);
    EXPECT_FALSE(seen.folder);
    EXPECT_EQ(seen.show, SW_SHOWNORMAL);
    EXPECT_NE(seen.thread, 0u);
    EXPECT_NE(seen.thread, GetCurrentThreadId());
    EXPECT_EQ(seen.apartment_query, S_OK);
    EXPECT_TRUE(seen.apartment == APTTYPE_STA || seen.apartment == APTTYPE_MAINSTA) << seen.apartment;
    EXPECT_TRUE(seen.sent_answered) << "the waiting UI thread did not answer a sent message";
    EXPECT_EQ(posted_handled, 0) << "a posted message was handled inside shell_open";
    pump_posted();
    EXPECT_EQ(posted_handled, 1) << "the posted message was lost";

    if (c.opened) {
      EXPECT_GT(result, 32);
      const auto end = std::chrono::steady_clock::now() + 10s;
      while (browser_log().size() == before && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
      const auto log = browser_log();
      EXPECT_EQ(log.size(), before + 1);
      if (log.size() > before) {
        EXPECT_EQ(log.back(), c.target);
      }
    } else {
      EXPECT_EQ(result, c.result);
      std::this_thread::sleep_for(500ms);
      EXPECT_EQ(browser_log().size(), before);
    }
  }
  DestroyWindow(ui_window);
  CoUninitialize();
}

}  // namespace
}  // namespace zelvane::win

// The completion page shown after a successful install or update: the outcome, two ticked boxes
// (open the sender now, create a desktop shortcut), a hint and Finish. It runs its own message loop
// on the installer's one thread and returns when the page is closed, however that happens.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace zelvane::setup {

inline constexpr wchar_t kCompletionPageClass[] = L"ZelvaneInstallComplete";
inline constexpr int kOpenNowBoxId = 1;
inline constexpr int kDesktopBoxId = 2;
inline constexpr int kFinishButtonId = 3;
inline constexpr std::string_view kCompletionPageFailed = "Could not create installer completion page";

struct CompletionChoices {
  bool open_now = true;
  bool create_desktop_shortcut = true;
};

// One control of the page, in client pixels.
struct ChildControl {
  HWND parent = nullptr;
  HINSTANCE instance = nullptr;
  int id = 0;
  const wchar_t* class_name = nullptr;
  std::wstring text;
  DWORD style = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// CreateWindowExW of a child with WS_CHILD | WS_VISIBLE added, then the stock GUI font.
Result<HWND> create_child_control(const ChildControl& control);

// How the page makes its controls; a test hands in one that fails on demand.
using ControlFactory = std::function<Result<HWND>(const ChildControl&)>;

// The window procedure; its state is reached through GWLP_USERDATA.
LRESULT CALLBACK completion_page_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// text is UTF-8. The choices as the boxes stood when the page was closed; true and true when the
// thread's message loop ended (WM_QUIT) first. On every way out the page is gone.
Result<CompletionChoices> show_completion_page(std::string_view text);
Result<CompletionChoices> show_completion_page(std::string_view text, const ControlFactory& make_control);

}  // namespace zelvane::setup

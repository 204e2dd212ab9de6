#include "bin/setup/win/completion_page.h"

#include "win/common/wide.h"
#include "win/common/win_error.h"

namespace zelvane::setup {

namespace {

struct CompletionPageState {
  HWND open_now_box = nullptr;
  HWND desktop_box = nullptr;
  bool open_now = true;
  bool create_desktop_shortcut = true;
  bool done = false;
};

constexpr wchar_t kTitle[] = L"Zelvane \u00B7 安装完成 / Installed";
constexpr int kOuterWidth = 620;
constexpr int kOuterHeight = 360;

// The page's state lives in show_completion_page's frame. Whichever way that function leaves
// (an error while building, WM_QUIT, Finish), the window must not outlive it holding that address:
// a message box shown afterwards runs a message loop that would still deliver WM_CLOSE to a
// visible page. So the guard detaches the state and destroys the window on every way out.
class PageGuard {
 public:
  PageGuard() = default;
  PageGuard(const PageGuard&) = delete;
  PageGuard& operator=(const PageGuard&) = delete;
  ~PageGuard() {
    if (window_ != nullptr && IsWindow(window_)) {
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
    }
  }
  void watch(HWND window) { window_ = window; }

 private:
  HWND window_ = nullptr;
};

void finish(HWND window, CompletionPageState& state) {
  state.open_now = SendMessageW(state.open_now_box, BM_GETCHECK, 0, 0) == BST_CHECKED;
  state.create_desktop_shortcut = SendMessageW(state.desktop_box, BM_GETCHECK, 0, 0) == BST_CHECKED;
  state.done = true;
  // The state is finished with; nothing the window receives while it goes may reach it.
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
}

}  // namespace

Result<HWND> create_child_control(const ChildControl& c) {
  HWND control = CreateWindowExW(0, c.class_name, c.text.c_str(), c.style | WS_CHILD | WS_VISIBLE, c.x, c.y,
                                 c.width, c.height, c.parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), c.instance, nullptr);
  if (control == nullptr) return std::unexpected(win::last_win32_error());
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  return control;
}

LRESULT CALLBACK completion_page_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    DefWindowProcW(window, message, wparam, lparam);
    return TRUE;
  }
  auto* state = reinterpret_cast<CompletionPageState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  const bool closes = message == WM_CLOSE || (message == WM_COMMAND && LOWORD(wparam) == kFinishButtonId);
  if (state == nullptr || !closes) return DefWindowProcW(window, message, wparam, lparam);
  finish(window, *state);
  return 0;
}

Result<CompletionChoices> show_completion_page(std::string_view text) {
  return show_completion_page(text, create_child_control);
}

Result<CompletionChoices> show_completion_page(std::string_view text, const ControlFactory& make_control) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (instance == nullptr) return std::unexpected(win::last_win32_error());
  HCURSOR cursor = LoadCursorW(nullptr, IDC_ARROW);
  if (cursor == nullptr) return std::unexpected(win::last_win32_error());

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = completion_page_proc;
  window_class.hInstance = instance;
  window_class.hCursor = cursor;
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  window_class.lpszClassName = kCompletionPageClass;
  // The class stays registered for the process; a second page in one process reuses it.
  if (RegisterClassW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return fail(std::string(kCompletionPageFailed));
  }

  CompletionPageState state;
  PageGuard guard;  // after state: the window goes before the state it points at
  HWND page = CreateWindowExW(WS_EX_DLGMODALFRAME, kCompletionPageClass, kTitle, WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
                              CW_USEDEFAULT, CW_USEDEFAULT, kOuterWidth, kOuterHeight, nullptr, nullptr, instance,
                              &state);
  if (page == nullptr) return std::unexpected(win::last_win32_error());
  guard.watch(page);

  const std::wstring hint =
      L"固定到任务栏：打开后右键任务栏图标，选择“固定到任务栏”。\nPin to taskbar: open the app, then right-click its taskbar icon.";
  const ChildControl controls[] = {
      {page, instance, 0, L"STATIC", win::wide_from_utf8(text), 0, 26, 22, 555, 62},
      {page, instance, kOpenNowBoxId, L"BUTTON", L"立即打开泽韵台 / Open Zelvane now", WS_TABSTOP | BS_AUTOCHECKBOX, 26, 96, 555, 32},
      {page, instance, kDesktopBoxId, L"BUTTON", L"创建桌面快捷方式 / Create desktop shortcut", WS_TABSTOP | BS_AUTOCHECKBOX, 26, 136, 555, 32},
      {page, instance, 0, L"STATIC", hint, 0, 26, 186, 555, 48},
      {page, instance, kFinishButtonId, L"BUTTON", L"完成 / Finish", WS_TABSTOP | BS_DEFPUSHBUTTON, 398, 250, 180, 40},
  };
  for (std::size_t i = 0; i < std::size(controls); ++i) {
    auto control = make_control(controls[i]);
    if (!control) return std::unexpected(control.error());
    if (controls[i].id == kOpenNowBoxId) state.open_now_box = *control;
    if (controls[i].id == kDesktopBoxId) {
      state.desktop_box = *control;
      SendMessageW(state.open_now_box, BM_SETCHECK, BST_CHECKED, 0);
      SendMessageW(state.desktop_box, BM_SETCHECK, BST_CHECKED, 0);
    }
  }

  MSG message;
  while (!state.done) {
    // -1 (a failed call) ends the loop too: looping on it would never end.
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
    if (!state.done && IsDialogMessageW(page, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return CompletionChoices{state.open_now, state.create_desktop_shortcut};
}

}  // namespace zelvane::setup

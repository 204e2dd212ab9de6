#include "win/shell/run_gui.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
using std::max;
using std::min;
#include <objidl.h>
#include <gdiplus.h>

#include "win/common/wide.h"
#include "win/common/win_error.h"
#include "win/pairing_secret/pairing_secret.h"
#include "win/paint/main_layout.h"
#include "win/shell/shell.h"
#include "win/shell/single_instance.h"
#include "win/ui/app_core.h"
#include "win/ui/language_win.h"

namespace zelvane::win {
namespace {

std::optional<std::filesystem::path> program_path() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // Zero is failure. A path that does not fit is cut and the buffer size comes back, so n equal to
  // 32768 also gives nullopt rather than a truncated path.
  if (n == 0 || n >= buffer.size()) return std::nullopt;
  buffer.resize(n);
  return std::filesystem::path(buffer);
}

// The portable defaults come first, then the Windows versions, then the hook, so a hook can
// replace any of the members set here.
ui::Platform windows_platform(const GuiHooks& hooks) {
  ui::Platform p = ui::portable_platform();
  p.protect_credential = [](std::string_view credential) { return win::protect_credential(credential); };
  p.unprotect_credential = [](std::string_view stored) { return win::unprotect_credential(stored); };
  p.system_language = [] { return system_ui_language(); };
  p.program_path = program_path;
  if (hooks.adjust_platform) hooks.adjust_platform(p);
  return p;
}

// Zelvane.ico beside the program, else the standard application icon, else none. The file's
// icon is the shell's to destroy; the standard one is shared.
void load_program_icon(Shell& shell) {
  const std::optional<std::filesystem::path> exe = program_path();
  // Without a program path the bare file name is tried.
  const std::filesystem::path file = exe ? exe->parent_path() / L"Zelvane.ico" : std::filesystem::path(L"Zelvane.ico");
  HICON icon = static_cast<HICON>(LoadImageW(nullptr, file.c_str(), IMAGE_ICON, 32, 32, LR_LOADFROMFILE));
  if (icon != nullptr) {
    // owned_icon destroys the icon with the Shell, which happens after run_gui has unregistered
    // the classes that use it. program_icon is only a second copy of the handle.
    shell.owned_icon.reset(icon);
    shell.program_icon = icon;
    return;
  }
  shell.program_icon = LoadIconW(nullptr, IDI_APPLICATION);
}

Status register_class(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, HICON icon) {
  HCURSOR cursor = LoadCursorW(nullptr, IDC_ARROW);
  if (cursor == nullptr) return std::unexpected(last_win32_error());
  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hCursor = cursor;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = name;
  if (RegisterClassW(&wc) == 0) return fail("Could not register application window");
  return {};
}

Status open_main_window(Shell& shell) {
  ui::AppState& state = *shell.state_;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (instance == nullptr) return std::unexpected(last_win32_error());
  load_program_icon(shell);
  if (Status s = register_class(instance, kMainClass, main_wnd_proc, shell.program_icon); !s) return s;
  if (Status s = register_class(instance, kSettingsClass, settings_wnd_proc, shell.program_icon); !s) return s;

  // Made at the full first size; its WM_CREATE fits it to the monitor it opens on.
  const paint::Point size = main_window_outer_size(paint::main_initial_client_size(state.dpi), state.dpi);
  const std::wstring title = wide_from_utf8(ui::product_name(state));
  HWND window = CreateWindowExW(0, kMainClass, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                                CW_USEDEFAULT, CW_USEDEFAULT, size.x, size.y, nullptr, nullptr, instance, &shell);
  if (window == nullptr) return std::unexpected(last_win32_error());
  return {};
}

void message_loop(Shell& shell) {
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; the comparison ends the loop on both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // The settings window is offered each message first, for its dialog navigation.
    if (shell.settings_.window != nullptr && IsDialogMessageW(shell.settings_.window, &message)) continue;
    // A message that IsDialogMessageW took has already been translated and dispatched, so it must
    // not go through the two calls below as well.
    if (shell.main_window_ != nullptr && IsDialogMessageW(shell.main_window_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

Shell::~Shell() { release(); }

// May run twice, from run_gui and again from the destructor: each step tests its handle and clears
// it. Images have to be disposed while GDI+ is still running, so the shutdown comes after them.
// The state goes last because release_sessions needs it.
void Shell::release() {
  if (state_) ui::release_sessions(*state_);
  for (LoadedPicture* picture : {&banner, &qr}) {
    if (picture->image != nullptr) Gdiplus::DllExports::GdipDisposeImage(picture->image);
    picture->image = nullptr;
  }
  if (gdiplus_token != 0) Gdiplus::GdiplusShutdown(gdiplus_token);
  gdiplus_token = 0;
  font.reset();
  // The streams outlive their images; discovery stops with the state.
  for (LoadedPicture* picture : {&banner, &qr}) {
    if (picture->stream != nullptr) picture->stream->Release();
    picture->stream = nullptr;
  }
  state_.reset();
}

Status run_gui(const GuiHooks& hooks) {
  auto instance = acquire_single_instance();
  if (!instance) return std::unexpected(instance.error());
  if (std::holds_alternative<AlreadyRunning>(*instance)) return {};
  // Held in a local for the whole run, since the name exists only as long as some handle to it is
  // open.
  ScopedKernelHandle mutex = std::move(std::get<ScopedKernelHandle>(*instance));

  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // S_FALSE means COM was already started on this thread and still needs its own CoUninitialize.
  // After a failure there must be none, and the run goes on without it.
  const bool com_started = com == S_OK || com == S_FALSE;
  // Wine (and a manifest) may have set the awareness already; that failure is expected.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  Status result;
  {
    // The block destroys the Shell before COM is shut down.
    auto shell = std::make_unique<Shell>(hooks);
    // Explorer broadcasts this message when it creates the taskbar anew. The number is fetched
    // before the window exists, so the window procedure can compare against it from the start.
    shell->taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    shell->state_ = std::make_unique<ui::AppState>(load_preferences(), *shell, windows_platform(hooks));
    // Read after the awareness call, because an unaware process is told 96 whatever the real
    // value. Lower values are raised: 0 becomes 96, 144 stays 144.
    shell->state_->dpi = std::max<UINT>(GetDpiForSystem(), 96);
    result = open_main_window(*shell);
    if (result) message_loop(*shell);
    shell->release();
    // Both windows are gone by now; a later run in this process registers the classes again.
    UnregisterClassW(kMainClass, GetModuleHandleW(nullptr));
    UnregisterClassW(kSettingsClass, GetModuleHandleW(nullptr));
  }
  if (com_started) CoUninitialize();
  // Released last, so that a new sender cannot start while this one is still tearing down.
  mutex.reset();
  return result;
}

}  // namespace zelvane::win

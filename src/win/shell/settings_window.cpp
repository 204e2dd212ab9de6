#include "win/shell/settings_window.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "win/common/wide.h"
#include "win/common/win_error.h"
#include "win/paint/items.h"
#include "win/paint/pages.h"
#include "win/ui/app_core.h"
#include "win/ui/site.h"
#include "win/ui/texts.h"

namespace zelvane::win {
namespace {

constexpr DWORD kOwnerDrawnButton = BS_OWNERDRAW | WS_TABSTOP;         // 0x1000B
constexpr DWORD kCheckBox = BS_AUTOCHECKBOX | WS_TABSTOP;              // 0x10003
constexpr DWORD kAddressEditStyle = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;  // 0x810080
constexpr DWORD kLanguageBoxStyle = CBS_DROPDOWNLIST | WS_TABSTOP;     // 0x10003

struct DipRect {
  int x, y, width, height;
};

struct ControlSpec {
  int id;
  const wchar_t* class_name;
  TextPair text;  // empty pair: no text
  DWORD style;
  DipRect rect;
};

// In the order of creation.
constexpr ControlSpec kInstallControls[] = {
    {ui::kOpenDownloads, L"BUTTON", texts::kOpenDownloads, kOwnerDrawnButton, {28, 330, 480, 48}},
    {ui::kLater, L"BUTTON", texts::kLater, kOwnerDrawnButton, {28, 390, 480, 44}},
    {ui::kDontRemind, L"BUTTON", texts::kDontRemind, kCheckBox, {28, 450, 480, 36}},
};

constexpr ControlSpec kSettingsControls[] = {
    {ui::kAddressEdit, L"EDIT", {}, kAddressEditStyle, {28, 116, 480, 34}},
    {ui::kSettingsLanguageBox, L"COMBOBOX", {}, kLanguageBoxStyle, {170, 26, 320, 180}},
    {ui::kSaveAndConnect, L"BUTTON", texts::kSaveAndConnect, kOwnerDrawnButton, {28, 258, 480, 48}},
    {ui::kForgetTrusted, L"BUTTON", texts::kForgetTrusted, kOwnerDrawnButton, {28, 322, 480, 42}},
    {ui::kPrivacySupport, L"BUTTON", texts::kPrivacySupport, kOwnerDrawnButton, {28, 392, 225, 44}},
    {ui::kOpenSourceLicenses, L"BUTTON", texts::kOpenSourceLicenses, kOwnerDrawnButton, {275, 392, 233, 44}},
    {ui::kWebsiteDownloads, L"BUTTON", texts::kWebsiteDownloads, kOwnerDrawnButton, {28, 448, 480, 44}},
};

// The language box is placed first, then the rest in the order of creation.
constexpr int kSettingsPlacement[] = {ui::kSettingsLanguageBox, ui::kAddressEdit,  ui::kSaveAndConnect,
                                      ui::kForgetTrusted,       ui::kPrivacySupport, ui::kOpenSourceLicenses,
                                      ui::kWebsiteDownloads};

int scaled(int dip, std::uint32_t dpi) { return static_cast<int>(static_cast<std::int64_t>(dip) * dpi / 96); }

std::uint32_t state_dpi(const ui::AppState& app) { return std::max<std::uint32_t>(app.dpi, 96); }

void place(HWND control, const DipRect& r, std::uint32_t dpi) {
  MoveWindow(control, scaled(r.x, dpi), scaled(r.y, dpi), scaled(r.width, dpi), scaled(r.height, dpi), TRUE);
}

const ControlSpec* find_spec(std::span<const ControlSpec> specs, int id) {
  for (const auto& spec : specs) {
    if (spec.id == id) return &spec;
  }
  return nullptr;
}

Status create_all(SettingsHost& host, std::span<const ControlSpec> specs) {
  auto& app = host.app();
  for (const auto& spec : specs) {
    const std::string text = spec.text.en.empty() ? std::string() : ui::localized(app, spec.text);
    auto control = create_settings_control(host, spec.id, spec.class_name, text, spec.style);
    if (!control) return std::unexpected(control.error());
  }
  return {};
}

// WM_NCDESTROY. Recorded whatever else is running: an information box owned by the main window
// leaves this window usable, so it can be closed while one of its own handlers waits in that
// box's loop. Skipping this then would leave a dead handle behind (Settings would never open
// again) and, after the install page, the main window disabled for good.
void settings_destroyed(SettingsHost& host, HWND window) {
  auto& state = host.settings();
  if (state.window != nullptr && state.window != window) return;  // not the window we track
  ui::on_settings_destroyed(host.app());
  state.window = nullptr;
  state.controls.clear();
}

// The whole page, at the application state's DPI (the main window's), in the current language.
void paint_settings(SettingsHost& host, HWND window) {
  auto& app = host.app();
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  RECT client{};
  GetClientRect(window, &client);
  const paint::SettingsPageView view{client.right - client.left, client.bottom - client.top, state_dpi(app)};
  const paint::Wording wording{app.preferences.language, app.platform.system_language()};
  paint::render(dc, app.install_page ? paint::install_page(view, wording, site_host())
                                     : paint::settings_page(view, wording),
                host.pictures());
  EndPaint(window, &ps);
}

void draw_button(SettingsHost& host, const DRAWITEMSTRUCT& item) {
  wchar_t text[512] = {};
  GetWindowTextW(item.hwndItem, text, 512);
  paint::ButtonView view;
  view.id = static_cast<int>(item.CtlID);
  view.item = {item.rcItem.left, item.rcItem.top, item.rcItem.right, item.rcItem.bottom};
  view.text = utf8_from_wide(text, 512);
  view.disabled = (item.itemState & ODS_DISABLED) != 0;
  view.focus = (item.itemState & ODS_FOCUS) != 0;
  view.extend = host.app().extend;
  view.dpi = state_dpi(host.app());
  paint::render(item.hDC, paint::button_item(view), host.pictures());
}

}  // namespace

void OwedPaints::turn_away(HWND window, UINT message, LPARAM lparam) {
  if (message == WM_PAINT) {
    windows_.insert(window);
  } else if (message == WM_DRAWITEM) {
    windows_.insert(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)->hwndItem);
  }
}

void OwedPaints::make() {
  // Whole windows: a box's loop has already validated what it turned away, so the update area
  // is gone, and painting a little more than was owed is harmless.
  for (HWND window : windows_) {
    if (IsWindow(window)) InvalidateRect(window, nullptr, FALSE);
  }
  windows_.clear();
}

Status create_settings_window(SettingsHost& host) {
  auto& app = host.app();
  const std::uint32_t dpi = state_dpi(app);
  const std::wstring title =
      wide_from_utf8(ui::localized(app, app.install_page ? texts::kInstallTitle : texts::kSettingsTitle));
  HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME, kSettingsClass, title.c_str(),
                                WS_VISIBLE | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                                CW_USEDEFAULT, scaled(560, dpi), scaled(570, dpi), host.main_window(), nullptr,
                                nullptr, &host);
  if (window == nullptr) return std::unexpected(last_win32_error());
  host.settings().window = window;
  return {};
}

Result<HWND> create_settings_control(SettingsHost& host, int id, const wchar_t* class_name,
                                     std::string_view text, DWORD style) {
  const std::wstring wide_text = wide_from_utf8(text);
  HWND control = CreateWindowExW(0, class_name, wide_text.c_str(), style | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                 host.settings().window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 nullptr, nullptr);
  if (control == nullptr) return std::unexpected(last_win32_error());
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(host.ui_font()), TRUE);
  host.settings().controls[id] = control;
  return control;
}

Status create_settings_controls(SettingsHost& host) {
  auto& app = host.app();
  auto& controls = host.settings().controls;
  controls.clear();
  const std::uint32_t dpi = state_dpi(app);

  if (app.install_page) {
    if (auto made = create_all(host, kInstallControls); !made) return made;
    for (const auto& spec : kInstallControls) place(controls.at(spec.id), spec.rect, dpi);
    SendMessageW(controls.at(ui::kDontRemind), BM_SETCHECK,
                 app.preferences.install_hidden ? BST_CHECKED : BST_UNCHECKED, 0);
    return {};
  }

  if (auto made = create_all(host, kSettingsControls); !made) return made;
  HWND box = controls.at(ui::kSettingsLanguageBox);
  for (const auto& item : texts::language_box_items(app.preferences.language, app.platform.system_language(),
                                                    texts::kFollowSystemSettings)) {
    const std::wstring wide_item = wide_from_utf8(item);
    SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide_item.c_str()));
  }
  SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(language_item(app.preferences.language)), 0);
  for (int id : kSettingsPlacement) place(controls.at(id), find_spec(kSettingsControls, id)->rect, dpi);
  return {};
}

LRESULT CALLBACK settings_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    PostMessageW(window, ui::kMsgDeferredInit, 0, 0);
    return 0;
  }
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    DefWindowProcW(window, message, wparam, lparam);
    return TRUE;
  }
  auto* host = reinterpret_cast<SettingsHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (host == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    settings_destroyed(*host, window);
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (host->in_use()) {
    host->turn_away_paint(window, message, lparam);
    // A language chosen or the box ticked under a running handler's box is not taken: the
    // control goes back to what is in force. That only reads the state and sets the control.
    if (message == WM_COMMAND) {
      ui::on_dropped_command(host->app(), ui::Window::settings, LOWORD(wparam), HIWORD(wparam));
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  host->set_in_use(true);
  auto& app = host->app();
  bool handled = true;
  LRESULT result = 0;
  switch (message) {
    case WM_PAINT:
      paint_settings(*host, window);
      break;
    case WM_DRAWITEM:
      draw_button(*host, *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      result = TRUE;
      break;
    case WM_COMMAND:
      if (LOWORD(wparam) == ui::kSettingsLanguageBox && HIWORD(wparam) == CBN_SELCHANGE) {
        ui::on_language_change(app, ui::Window::settings);
      } else if (HIWORD(wparam) == 0) {
        ui::on_settings_command(app, LOWORD(wparam));
      }
      break;
    case ui::kMsgDeferredInit:
      host->settings().window = window;
      if (auto made = create_settings_controls(*host); !made) {
        ui::info_box(app, made.error().message());
        PostMessageW(window, WM_CLOSE, 0, 0);
      }
      break;
    default:
      handled = false;
      break;
  }
  host->set_in_use(false);
  return handled ? result : DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace zelvane::win

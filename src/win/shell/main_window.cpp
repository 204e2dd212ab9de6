#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <algorithm>
#include <utility>
using std::max;
using std::min;
#include <objidl.h>
#include <gdiplus.h>

#include "win/common/wide.h"
#include "win/common/win_error.h"
#include "win/monitors/displays.h"
#include "win/paint/items.h"
#include "win/paint/main_layout.h"
#include "win/paint/pages.h"
#include "win/pictures/pictures.h"
#include "win/shell/shell.h"
#include "win/ui/app_core.h"
#include "win/ui/texts.h"

namespace zelvane::win {
namespace {

constexpr DWORD kOwnerDrawnButton = BS_OWNERDRAW | WS_TABSTOP;  // 0x1000B
constexpr DWORD kDropDownList = CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_TABSTOP;  // 0x10203
constexpr DWORD kDeviceListStyle = LBS_NOTIFY | LBS_MULTIPLESEL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS |
                                   LBS_NOINTEGRALHEIGHT | WS_TABSTOP | WS_VSCROLL;  // 0x210159
constexpr DWORD kSummaryStyle = SS_CENTERIMAGE | SS_ENDELLIPSIS;  // 0x4200
constexpr UINT_PTR kListSubclassId = 1;
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 250;

std::uint32_t window_dpi(HWND window) { return std::max<UINT>(GetDpiForWindow(window), 96); }

// Clicks on the device list never reach its own handling: a button-up becomes a card click
// posted to the main window (reference data), with whether it fell into the check column. The
// second press of a double-click comes as WM_LBUTTONDBLCLK, which the list box would take as a
// press of its own: it would toggle the item itself and keep the mouse captured for a button-up
// it never gets.
LRESULT CALLBACK list_subclass_proc(HWND list, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR main) {
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
    SetFocus(list);
    return 0;
  }
  if (message == WM_LBUTTONUP) {
    const auto r = static_cast<std::uint32_t>(SendMessageW(list, LB_ITEMFROMPOINT, 0, lparam));
    const int x = static_cast<short>(LOWORD(lparam));
    const auto item_height = static_cast<std::int32_t>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    if (const auto click = ui::list_click(r, x, paint::check_column_width(window_dpi(list), item_height))) {
      PostMessageW(reinterpret_cast<HWND>(main), ui::kMsgListClick, static_cast<WPARAM>(click->index),
                   click->check_column ? 1 : 0);
    }
    return 0;
  }
  return DefSubclassProc(list, message, wparam, lparam);
}

void add_combo_items(HWND box, const auto& items) {
  for (const std::string& item : items) {
    const std::wstring wide = wide_from_utf8(item);
    SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
}

void load_picture(std::span<const std::uint8_t> png, LoadedPicture& into) {
  IStream* stream = SHCreateMemStream(png.data(), static_cast<UINT>(png.size()));
  if (stream == nullptr) return;
  if (into.image != nullptr) Gdiplus::DllExports::GdipDisposeImage(into.image);
  into.image = nullptr;
  if (into.stream != nullptr) into.stream->Release();
  into.stream = stream;
  Gdiplus::DllExports::GdipLoadImageFromStream(stream, &into.image);
}

}  // namespace

paint::Point main_window_outer_size(paint::Point client, std::uint32_t dpi) {
  RECT r{0, 0, client.x, client.y};
  AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  return {r.right - r.left, r.bottom - r.top};
}

bool set_window_text_if_changed(HWND window, std::string_view text) {
  if (window_text(window) == text) return false;
  const std::wstring wide = wide_from_utf8(text);
  SetWindowTextW(window, wide.c_str());
  return true;
}

std::string window_text(HWND window) {
  const int length = std::max(GetWindowTextLengthW(window), 0);
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(window, buffer.data(), length + 1);
  return utf8_from_wide(buffer.data(), buffer.size());
}

Status post_window_message(HWND window, UINT message) {
  if (!PostMessageW(window, message, 0, 0)) return std::unexpected(last_win32_error());
  return {};
}

Status apply_window_rect(HWND window, int x, int y, int width, int height) {
  if (!SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE)) {
    return std::unexpected(last_win32_error());
  }
  return {};
}

LRESULT CALLBACK main_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    (void)post_window_message(window, ui::kMsgDeferredInit);
    // Here, before the window is first shown, so that it never appears larger than the screen.
    auto* shell = reinterpret_cast<Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (shell != nullptr && shell->state_) shell->fit_first_window(window);
    return 0;
  }
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    DefWindowProcW(window, message, wparam, lparam);  // sets the title given at creation
    return TRUE;
  }
  if (message == ui::kMsgDestroyMain) {
    DestroyWindow(window);
    return 0;
  }
  auto* shell = reinterpret_cast<Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (shell != nullptr && shell->state_ && message == WM_DESTROY) {
    // Handled even inside a running handler: a window destroyed within a box's or menu's loop
    // gets no second WM_DESTROY, and without its quit message the process would live on with
    // no window.
    const bool busy = std::exchange(shell->busy_, true);
    ui::on_main_destroy(*shell->state_);
    PostQuitMessage(0);
    shell->busy_ = busy;
    return 0;
  }
  if (shell != nullptr && shell->busy_ && message == WM_CLOSE) {
    // The default processing would destroy the main window under the running handler (a close
    // from the taskbar while a box is open, or one sent while the tray's process is waited on).
    return 0;
  }
  if (shell != nullptr && shell->busy_) {
    shell->turn_away_paint(window, message, lparam);
    // Only reads the state in force and sets a control, which notifies nobody.
    if (message == WM_COMMAND && shell->state_) {
      ui::on_dropped_command(*shell->state_, ui::Window::main, LOWORD(wparam), HIWORD(wparam));
    }
  }
  if (shell == nullptr || shell->busy_ || !shell->state_) return DefWindowProcW(window, message, wparam, lparam);
  shell->busy_ = true;
  const std::optional<LRESULT> result = shell->main_message(window, message, wparam, lparam);
  shell->busy_ = false;
  shell->make_owed_paints();
  return result ? *result : DefWindowProcW(window, message, wparam, lparam);
}

// None for a message the table does not name: the caller clears the mark and gives it the
// default processing.
std::optional<LRESULT> Shell::main_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  ui::AppState& state = *state_;
  switch (message) {
    case WM_CLOSE:
      ui::hide_to_tray(state);
      return 0;
    case ui::kMsgTray:
      ui::on_tray_message(state, static_cast<std::uint32_t>(lparam));
      return 0;
    case ui::kMsgActivate:
      ui::show_windows(state);
      return 0;
    case ui::kMsgListClick:
      ui::on_card_click(state, static_cast<std::size_t>(wparam), lparam == 1);
      return 0;
    case WM_SIZE:
      if (main_window_ != nullptr) layout_main_window();
      return 0;
    case WM_PAINT:
      paint_main(window);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // all painting is done in WM_PAINT
    case WM_GETMINMAXINFO: {
      const paint::Point size = main_window_outer_size(paint::main_min_client_size(state.dpi), state.dpi);
      reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = POINT{size.x, size.y};
      return 0;
    }
    case WM_DRAWITEM:
      draw_item(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_MEASUREITEM:
      reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->itemHeight = static_cast<UINT>(paint::card_item_height(state.dpi));
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      const int code = HIWORD(wparam);
      if (id == ui::kMainLanguageBox && code == CBN_SELCHANGE) {
        ui::on_language_change(state, ui::Window::main);
      } else if (id == ui::kDeviceList && code == LBN_SELCHANGE) {
        ui::on_list_selection_change(state);
      } else if (id == ui::kQualityBox && code == CBN_SELCHANGE) {
        ui::on_quality_change(state);
      } else if (code == 0) {
        ui::on_main_command(state, id);
      }
      return 0;
    }
    case WM_TIMER:
      ui::on_timer(state);
      return 0;
    case WM_DPICHANGED: {
      state.dpi = LOWORD(wparam);
      const auto* r = reinterpret_cast<const RECT*>(lparam);
      (void)apply_window_rect(window, r->left, r->top, r->right - r->left, r->bottom - r->top);
      // The list asks for its item height only at creation; the cards follow the new DPI.
      set_card_height();
      layout_main_window();
      return 0;
    }
    case ui::kMsgDeferredInit:
      main_window_ = window;
      if (Status made = create_main_controls(); !made) {
        ui::info_box(state, made.error().message());
        (void)post_window_message(window, ui::kMsgDestroyMain);
      }
      return 0;
    default:
      break;
  }
  if (taskbar_created != 0 && message == taskbar_created) {
    ui::on_taskbar_created(state);
    return 0;
  }
  return std::nullopt;
}

Result<HWND> Shell::create_control(int id, const wchar_t* class_name, std::string_view text, DWORD style) {
  const std::wstring wide = wide_from_utf8(text);
  HWND control = nullptr;
  if (!hooks_.refuse_control || !hooks_.refuse_control(id)) {
    control = CreateWindowExW(0, class_name, wide.c_str(), style | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, main_window_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  } else {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (control == nullptr) return std::unexpected(last_win32_error());
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  main_controls[id] = control;
  return control;
}

Status Shell::create_main_controls() {
  ui::AppState& state = *state_;
  state.dpi = window_dpi(main_window_);
  font.reset(CreateFontW(-paint::dip(16, state.dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI"));
  const auto text = [&state](const TextPair& pair) { return ui::localized(state, pair); };
  const auto button = [&](int id, const TextPair& pair) -> Status {
    if (auto made = create_control(id, L"BUTTON", text(pair), kOwnerDrawnButton); !made) {
      return std::unexpected(made.error());
    }
    return {};
  };

  if (Status s = button(ui::kChooseLanguage, texts::kChooseLanguage); !s) return s;
  if (Status s = button(ui::kSettingsButton, texts::kSettings); !s) return s;
  auto language_box = create_control(ui::kMainLanguageBox, L"COMBOBOX", "", kDropDownList);
  if (!language_box) return std::unexpected(language_box.error());
  add_combo_items(*language_box, texts::language_box_items(state.preferences.language, state.platform.system_language(),
                                                           texts::kFollowSystemMain));
  SendMessageW(*language_box, CB_SETCURSEL, language_item(state.preferences.language), 0);

  auto list = create_control(ui::kDeviceList, L"LISTBOX", "", kDeviceListStyle);
  if (!list) return std::unexpected(list.error());
  set_card_height();

  const std::pair<int, TextPair> buttons[] = {
      {ui::kConnectSelected, texts::kConnectSelected},   {ui::kDisconnectSelected, texts::kDisconnectSelected},
      {ui::kApplyToDevice, texts::kApplyToDevice},       {ui::kMirrorScreen, texts::kMirrorScreen},
      {ui::kExtendedScreen, texts::kExtendedScreen},     {ui::kManualConnection, texts::kManualConnection},
      {ui::kConnectionHelp, texts::kConnectionHelp},     {ui::kClearSelection, texts::kClearSelection},
      {ui::kRefreshDevices, texts::kRefreshDevices},     {ui::kDownloadsLink, texts::kNeedMobileApp},
  };
  for (const auto& [id, pair] : buttons) {
    if (Status s = button(id, pair); !s) return s;
  }
  SetWindowSubclass(*list, list_subclass_proc, kListSubclassId, reinterpret_cast<DWORD_PTR>(main_window_));

  if (auto label = create_control(ui::kSelectionLabel, L"STATIC", text(texts::kNoDeviceSelected), kSummaryStyle);
      !label) {
    return std::unexpected(label.error());
  }
  auto quality_box = create_control(ui::kQualityBox, L"COMBOBOX", "", kDropDownList);
  if (!quality_box) return std::unexpected(quality_box.error());
  add_combo_items(*quality_box, texts::quality_box_items(state.preferences.language, state.platform.system_language()));
  SendMessageW(*quality_box, CB_SETCURSEL, 1, 0);

  SetTimer(main_window_, kTickTimer, kTickMs, nullptr);
  ui::start_initial_discovery(state);
  if (virtual_display_installed()) (void)prepare_virtual_display();
  // Extended is preset when a virtual output is active; never cleared here.
  if (auto displays = enumerate_displays(); displays) {
    if (std::any_of(displays->begin(), displays->end(), [](const DisplayOutput& d) { return d.is_virtual; })) {
      state.extend = true;
    }
  }
  load_images();
  layout_main_window();
  ui::add_tray_icon(state);
  return {};
}

void Shell::fit_first_window(HWND window) {
  RECT created{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetWindowRect(window, &created) ||
      !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
    return;
  }
  const paint::Rect was{created.left, created.top, created.right, created.bottom};
  const paint::Rect work{monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};
  const std::uint32_t dpi = state_->dpi;
  const paint::Rect fitted =
      paint::fit_first_window(was, main_window_outer_size(paint::main_min_client_size(dpi), dpi), work);
  if (fitted == was) return;
  (void)apply_window_rect(window, fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top);
}

void Shell::set_card_height() {
  if (HWND list = control(ui::Window::main, ui::kDeviceList)) {
    SendMessageW(list, LB_SETITEMHEIGHT, 0, paint::card_item_height(state_->dpi));
  }
}

void Shell::load_images() {
  Gdiplus::GdiplusStartupInput input;
  input.GdiplusVersion = 1;
  input.DebugEventCallback = nullptr;
  input.SuppressBackgroundThread = FALSE;
  input.SuppressExternalCodecs = FALSE;
  if (Gdiplus::GdiplusStartup(&gdiplus_token, &input, nullptr) != Gdiplus::Ok) {
    gdiplus_token = 0;
    return;
  }
  load_picture(pictures::banner_png(), banner);
  if (banner.stream == nullptr) return;
  load_picture(pictures::qr_png(), qr);
}

void Shell::layout_main_window() {
  ui::AppState& state = *state_;
  RECT client{};
  GetClientRect(main_window_, &client);
  const bool downloads_hidden = state.preferences.install_connected || state.preferences.install_hidden;
  const paint::MainLayout layout =
      paint::main_layout_metrics(client.right - client.left, client.bottom - client.top, state.dpi, downloads_hidden);
  for (const paint::ControlPlace& place : paint::main_control_places(layout, state.dpi)) {
    if (const auto found = main_controls.find(place.id); found != main_controls.end()) {
      MoveWindow(found->second, place.x, place.y, place.width, place.height, TRUE);
    }
  }
  if (HWND manual = control(ui::Window::main, ui::kManualConnection)) ShowWindow(manual, SW_HIDE);
  InvalidateRect(main_window_, nullptr, FALSE);
}

void Shell::paint_main(HWND window) {
  const ui::AppState& state = *state_;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client{};
  GetClientRect(window, &client);
  paint::MainPageView view;
  view.client_width = client.right - client.left;
  view.client_height = client.bottom - client.top;
  view.dpi = state.dpi;
  view.downloads_hidden = state.preferences.install_connected || state.preferences.install_hidden;
  view.no_devices = state.devices.empty();
  if (state.focused) {
    for (const DeviceRecord& record : state.devices) {
      if (record.id == *state.focused) view.focused_name = record.name;
    }
  }
  view.status = state.status;
  const paint::Wording wording{state.preferences.language, state.platform.system_language()};
  paint::render(dc, paint::main_page(view, wording), pictures());
  EndPaint(window, &ps);
}

void Shell::draw_item(const DRAWITEMSTRUCT& item) {
  const ui::AppState& state = *state_;
  const paint::Rect rect{item.rcItem.left, item.rcItem.top, item.rcItem.right, item.rcItem.bottom};
  const paint::Wording wording{state.preferences.language, state.platform.system_language()};
  if (item.CtlID == static_cast<UINT>(ui::kDeviceList)) {
    paint::CardView card;
    card.item = rect;
    card.dpi = state.dpi;
    card.focus = (item.itemState & ODS_FOCUS) != 0;
    const auto index = static_cast<int>(item.itemID);
    card.listed = index >= 0 && static_cast<std::size_t>(index) < state.devices.size();
    if (card.listed) {
      const DeviceRecord& record = state.devices[static_cast<std::size_t>(index)];
      card.name = record.name;
      card.selected = state.selected.contains(record.id);
      card.focused = state.focused == record.id;
      if (const auto entry = state.sessions.find(record.id); entry != state.sessions.end()) {
        card.session = entry->second.connected ? paint::CardSession::connected : paint::CardSession::connecting;
      }
      card.options = options_for(state.preferences, record.id);
    }
    paint::render(item.hDC, paint::card_item(card, wording), pictures());
    return;
  }
  paint::ButtonView button;
  button.id = static_cast<int>(item.CtlID);
  button.item = rect;
  button.disabled = (item.itemState & ODS_DISABLED) != 0;
  button.focus = (item.itemState & ODS_FOCUS) != 0;
  button.extend = state.extend;
  button.dpi = state.dpi;
  wchar_t text[512] = {};
  GetWindowTextW(item.hwndItem, text, 512);
  button.text = utf8_from_wide(text);
  paint::render(item.hDC, paint::button_item(button), pictures());
}

}  // namespace zelvane::win

// The application core's view of the windows, over the real controls. The core calls these
// from inside a handler, with the application state marked in use; the notes below say what
// that means for painting.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>

#include "win/common/wide.h"
#include "win/shell/shell.h"
#include "win/shell/shell_open.h"
#include "win/ui/app_core.h"
#include "win/ui/texts.h"

namespace zelvane::win {
namespace {

// The complete structure, as the shell of every supported Windows expects it.
static_assert(sizeof(NOTIFYICONDATAW) == 976);

// The shell knows the icon by this number together with the window handle, so adding, changing and
// deleting must all use the same pair.
constexpr UINT kTrayIconId = 1;

// Cuts the text to N - 1 units and always terminates it: 200 units into the 128 of szTip leave 127
// and a NUL. The plain byte copy works because wchar_t and char16_t are both 16 bits wide on
// Windows.
template <std::size_t N>
void copy_field(wchar_t (&field)[N], std::u16string_view text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n * sizeof(wchar_t));
  field[n] = L'\0';
}

}  // namespace

// Null while the window in question does not exist; the callers below test for that or pass it on
// as "no owner".
HWND Shell::window_handle(ui::Window window) const {
  return window == ui::Window::main ? main_window_ : settings_.window;
}

// An id that is not in the map gives null, which the callers turn into no action or into a neutral
// answer such as false, -1 or an empty string. The core can therefore name a control before it has
// been created.
HWND Shell::control(ui::Window window, int id) const {
  const auto& map = window == ui::Window::main ? main_controls : settings_.controls;
  const auto found = map.find(id);
  return found == map.end() ? nullptr : found->second;
}

bool Shell::control_exists(ui::Window window, int id) { return control(window, id) != nullptr; }

// A button re-texted or enabled here repaints at once through WM_DRAWITEM, which the busy window
// procedure turns away; that paint is owed and made once the handler has returned.
void Shell::set_text_if_changed(ui::Window window, int id, std::string_view text) {
  HWND c = control(window, id);
  if (c == nullptr) return;
  set_window_text_if_changed(c, text);
}

std::string Shell::control_text(ui::Window window, int id) {
  HWND c = control(window, id);
  return c == nullptr ? std::string() : window_text(c);
}

void Shell::enable_control(ui::Window window, int id, bool enable) {
  HWND c = control(window, id);
  if (c == nullptr) return;
  EnableWindow(c, enable ? TRUE : FALSE);
}

void Shell::show_control(ui::Window window, int id, bool show) {
  if (HWND c = control(window, id)) ShowWindow(c, show ? SW_SHOW : SW_HIDE);
}

// IsWindowVisible also looks at the parents, so a shown control counts as invisible while its
// window is hidden.
bool Shell::control_visible(ui::Window window, int id) {
  HWND c = control(window, id);
  return c != nullptr && IsWindowVisible(c);
}

int Shell::combo_selection(ui::Window window, int id) {
  HWND c = control(window, id);
  if (c == nullptr) return -1;
  const LRESULT item = SendMessageW(c, CB_GETCURSEL, 0, 0);
  // CB_ERR is also the answer when nothing is selected, so -1 stands for both an empty selection
  // and a missing box.
  return item == CB_ERR ? -1 : static_cast<int>(item);
}

// An item of -1 clears the selection. CB_SETCURSEL sends no CBN_SELCHANGE, so a change made here
// does not come back as if the user had made it.
void Shell::set_combo_selection(ui::Window window, int id, int item) {
  if (HWND c = control(window, id)) SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

bool Shell::is_checked(ui::Window window, int id) {
  HWND c = control(window, id);
  return c != nullptr && SendMessageW(c, BM_GETCHECK, 0, 0) != 0;
}

void Shell::set_checked(ui::Window window, int id, bool checked) {
  if (HWND c = control(window, id)) SendMessageW(c, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Rebuilds the list from nothing. The reset also drops the selection, which is then restored from
// the ticked flag of each item; the caret is not restored here.
void Shell::refill_device_list(const std::vector<ui::ListItem>& items) {
  HWND list = control(ui::Window::main, ui::kDeviceList);
  if (list == nullptr) return;
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (const ui::ListItem& item : items) {
    const std::wstring name = wide_from_utf8(item.name);
    const LRESULT index = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    // Uses the index the list box returned, not a count of its own, since a sorted list may insert
    // elsewhere. The test matters: failures are negative, and LB_SETSEL with -1 would select every
    // item.
    if (item.ticked && index >= 0) SendMessageW(list, LB_SETSEL, TRUE, index);
  }
}

void Shell::list_set_selected(int index, bool selected) {
  if (HWND list = control(ui::Window::main, ui::kDeviceList)) {
    // LB_SETSEL is for multiple-selection lists, and an index of -1 would change all items at
    // once.
    SendMessageW(list, LB_SETSEL, selected ? TRUE : FALSE, static_cast<LPARAM>(index));
  }
}

void Shell::list_set_caret(int index) {
  if (HWND list = control(ui::Window::main, ui::kDeviceList)) {
    // FALSE makes the list scroll until the item is wholly visible, not just partly.
    SendMessageW(list, LB_SETCARETINDEX, static_cast<WPARAM>(index), FALSE);
  }
}

int Shell::list_top_index() {
  HWND list = control(ui::Window::main, ui::kDeviceList);
  return list == nullptr ? 0 : static_cast<int>(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
}

void Shell::list_set_top_index(int index) {
  if (HWND list = control(ui::Window::main, ui::kDeviceList)) {
    SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
  }
}

int Shell::list_caret() {
  HWND list = control(ui::Window::main, ui::kDeviceList);
  return list == nullptr ? -1 : static_cast<int>(SendMessageW(list, LB_GETCARETINDEX, 0, 0));
}

bool Shell::list_item_selected(int index) {
  HWND list = control(ui::Window::main, ui::kDeviceList);
  // LB_GETSEL gives a positive number for a selected item, 0 for an unselected one and -1 for a
  // bad index, so the last two both count as not selected.
  return list != nullptr && SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(index), 0) > 0;
}

void Shell::invalidate(ui::Window window) {
  HWND w = window_handle(window);
  if (w == nullptr) return;
  InvalidateRect(w, nullptr, FALSE);
  if (window != ui::Window::main) return;
  // The children are clipped out of the main window's update region; the two display-mode
  // buttons take their primary look from the state, not from anything of their own.
  for (int id : {ui::kMirrorScreen, ui::kExtendedScreen}) {
    if (HWND c = control(window, id)) InvalidateRect(c, nullptr, FALSE);
  }
}

void Shell::invalidate_device_list() {
  if (HWND list = control(ui::Window::main, ui::kDeviceList)) InvalidateRect(list, nullptr, FALSE);
}

void Shell::info_box(std::string_view text, std::string_view caption) {
  const std::wstring body = wide_from_utf8(text);
  const std::wstring title = wide_from_utf8(caption);
  // Blocks until the user answers, but its own message loop goes on dispatching to the other
  // windows of this thread. Handlers can thus be called before the caller's handler has returned,
  // which is when busy_ counts.
  MessageBoxW(main_window_, body.c_str(), title.c_str(), MB_ICONINFORMATION);
}

bool Shell::confirm_box(ui::Window owner, std::string_view text, std::string_view caption) {
  const std::wstring body = wide_from_utf8(text);
  const std::wstring title = wide_from_utf8(caption);
  // Escape, the close button and a failure to show the box all give something other than IDOK, so
  // each counts as a refusal.
  return MessageBoxW(window_handle(owner), body.c_str(), title.c_str(), MB_ICONQUESTION | MB_OKCANCEL) == IDOK;
}

bool Shell::window_exists(ui::Window window) { return window_handle(window) != nullptr; }

bool Shell::window_visible(ui::Window window) {
  HWND w = window_handle(window);
  return w != nullptr && IsWindowVisible(w);
}

void Shell::show_window(ui::Window window, ui::ShowCommand command) {
  HWND w = window_handle(window);
  if (w == nullptr) return;
  // Whatever is neither hide nor show restores the window, which also brings it back from being
  // minimised.
  const int show = command == ui::ShowCommand::hide ? SW_HIDE
                   : command == ui::ShowCommand::show ? SW_SHOW
                                                      : SW_RESTORE;
  ShowWindow(w, show);
}

void Shell::enable_window(ui::Window window, bool enable) {
  if (HWND w = window_handle(window)) EnableWindow(w, enable ? TRUE : FALSE);
}

void Shell::set_foreground(ui::Window window) {
  if (HWND w = window_handle(window)) SetForegroundWindow(w);
}

Status Shell::create_settings_window() {
  return win::create_settings_window(*this);
}

// Posted, not sent: WM_CLOSE then waits in the queue instead of destroying the window in the
// middle of the core's call. post_destroy_main works the same way.
void Shell::post_close_settings() {
  if (settings_.window != nullptr) (void)post_window_message(settings_.window, WM_CLOSE);
}

void Shell::post_destroy_main() {
  if (main_window_ != nullptr) (void)post_window_message(main_window_, ui::kMsgDestroyMain);
}

void Shell::post_command(int id) {
  // A zero high word and a zero lParam make this look like a menu choice. The id has to fit into
  // 16 bits, since the high word would otherwise be read as a notification code.
  if (main_window_ != nullptr) PostMessageW(main_window_, WM_COMMAND, static_cast<WPARAM>(id), 0);
}

void Shell::apply_language() {
  ui::AppState& state = *state_;
  // All texts and both selected items are worked out before a control is touched, so they come
  // from the state and not from the boxes that are emptied below.
  const texts::LanguageTexts t =
      texts::language_texts(state.preferences.language, state.platform.system_language(), state.quality);
  if (HWND box = control(ui::Window::main, ui::kMainLanguageBox)) {
    // Emptying a combo box also loses its selection, so CB_SETCURSEL has to follow once the new
    // strings are in.
    SendMessageW(box, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : t.language_items) {
      const std::wstring wide = wide_from_utf8(item);
      SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }
  }
  if (HWND box = control(ui::Window::main, ui::kQualityBox)) {
    SendMessageW(box, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : t.quality_items) {
      const std::wstring wide = wide_from_utf8(item);
      SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(t.quality_item), 0);
  }
  if (HWND box = control(ui::Window::main, ui::kMainLanguageBox)) {
    SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(t.language_item), 0);
  }
  if (main_window_ != nullptr) {
    const std::wstring title = wide_from_utf8(t.title);
    SetWindowTextW(main_window_, title.c_str());
  }
  if (state.tray_icon) {
    NOTIFYICONDATAW data = tray_data(ui::tray_tip(state));
    // Sends message, icon and tip again, but only while the state says there is an icon to modify.
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }
  // Labels whose control does not exist are skipped by set_text_if_changed.
  for (const texts::ControlLabel& label : t.main_controls) set_text_if_changed(ui::Window::main, label.id, label.text);
  if (settings_.window != nullptr) {
    for (const texts::ControlLabel& label : t.settings_controls) {
      set_text_if_changed(ui::Window::settings, label.id, label.text);
    }
  }
  invalidate(ui::Window::main);
  if (settings_.window != nullptr) InvalidateRect(settings_.window, nullptr, FALSE);
}

// Fills what the tray calls share; uFlags tells the shell which of the fields to read. The window
// handle is part of the icon's identity, so main_window_ must be set before the first call.
NOTIFYICONDATAW Shell::tray_data(std::u16string_view tip) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(NOTIFYICONDATAW);
  data.hWnd = main_window_;
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = ui::kMsgTray;
  // Taken from the window class, so the tray shows the icon that register_class was given.
  data.hIcon = reinterpret_cast<HICON>(GetClassLongPtrW(main_window_, GCLP_HICON));
  copy_field(data.szTip, tip);
  return data;
}

bool Shell::tray_add(std::u16string_view tip) {
  NOTIFYICONDATAW data = tray_data(tip);
  // False when the shell did not take the icon, for instance because no taskbar is running.
  return Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

void Shell::tray_delete() {
  NOTIFYICONDATAW data = tray_data(ui::tray_tip(*state_));
  Shell_NotifyIconW(NIM_DELETE, &data);
}

void Shell::tray_balloon(std::u16string_view title, std::u16string_view text) {
  NOTIFYICONDATAW data = tray_data(ui::tray_tip(*state_));
  // Replaces the flags from tray_data, so the icon and tip stay as they are and only the balloon
  // fields are read. They hold 63 and 255 units of text; an empty text shows no balloon.
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  copy_field(data.szInfoTitle, title);
  copy_field(data.szInfo, text);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

// Shows the menu and waits for the choice. TPM_RETURNCMD makes the item's id the return value in
// place of a WM_COMMAND, and 0 means dismissed or failed, so no item may use 0 as its id.
std::optional<int> Shell::tray_menu(const std::vector<ui::TrayMenuItem>& items) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return std::nullopt;
  for (const ui::TrayMenuItem& item : items) {
    const std::wstring text = wide_from_utf8(item.text);
    AppendMenuW(menu, MF_STRING | (item.grayed ? MF_GRAYED : 0), static_cast<UINT_PTR>(item.id), text.c_str());
  }
  POINT at{0, 0};
  GetCursorPos(&at);
  // Without the foreground the menu does not close when the user clicks elsewhere.
  SetForegroundWindow(main_window_);
  const int chosen = static_cast<int>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, main_window_, nullptr));
  // A message after the menu is the customary companion of SetForegroundWindow for tray menus;
  // without it the next menu may close as soon as it opens.
  PostMessageW(main_window_, WM_NULL, 0, 0);
  // The menu belongs to no window, so nothing else would free it.
  DestroyMenu(menu);
  if (chosen == 0) return std::nullopt;
  return chosen;
}

void Shell::shell_open(std::string_view target) { win::shell_open(target); }

}  // namespace zelvane::win

// The windowed sender's behaviour, free of Windows: what the timer tick, the commands of both
// windows and the notification-area icon do to AppState and, through its UiPort, to the windows.
// The Win32 shell's window procedures call these entry points (with AppState marked in use) and
// do nothing of their own beyond translating messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/session_config.h"
#include "util/error.h"
#include "win/ui/app_state.h"
#include "win/ui/language.h"

namespace zelvane::ui {

// ---- texts in the current language ----
std::string localized(const AppState& state, const TextPair& pair);
std::string localized(const AppState& state, const OwnedTextPair& pair);
std::string_view product_name(const AppState& state);
// The information box, captioned with the product name.
void info_box(AppState& state, std::string_view text);

// ---- lookups ----
// A copy of the discovered record with this id (the list locked only while copying), or none.
std::optional<DeviceRecord> listed_receiver(const AppState& state, const std::string& id);
// The device list's record of the focused device, or null when nothing is focused or its card
// is gone. The device panel acts (and is titled by name) only for such a record with a name.
const DeviceRecord* focused_device(const AppState& state);
// The stored pin text of the device, or the empty text.
std::string stored_pin(const AppState& state, const std::string& id);

// ---- the timer tick and the device list ----
void on_timer(AppState& state);
DeviceRecord clone_device_record(const DeviceRecord& record);
// Ascending by name, then id, both as byte strings.
bool device_order(const DeviceRecord& a, const DeviceRecord& b);
void sort_devices(std::vector<DeviceRecord>& devices);  // stable

// ---- main window commands and session control ----
void on_main_command(AppState& state, int id);  // button clicks and tray menu commands
// Starts a session or refuses with a box; the pin text is the stored fingerprint or empty.
void start_device_session(AppState& state, const DeviceRecord& record, std::string_view pin_text);
void disconnect_devices(AppState& state, const std::vector<std::string>& ids);
void update_selection_ui(AppState& state);
void refresh_devices(AppState& state);
// Discovery as the main window starts it: a failure leaves no handle and a status text.
void start_initial_discovery(AppState& state);
void load_device_options(AppState& state);
void save_device_options(AppState& state);
void focus_and_select_device(AppState& state, std::size_t index, bool select);
void on_quality_change(AppState& state);            // CBN_SELCHANGE of 104
void on_card_click(AppState& state, std::size_t index, bool check_column);  // kMsgListClick
void on_list_selection_change(AppState& state);     // LBN_SELCHANGE of 100
void on_language_change(AppState& state, Window window);  // CBN_SELCHANGE of 115 or 204

// A command that reached either window while a handler ran, and was dropped. A control that
// changes itself before it notifies (a combo box's choice, the auto check box) is put back to the
// state in force, so that it does not show a choice that never took effect. code is the
// notification code (HIWORD of wParam).
inline constexpr int kButtonClicked = 0;         // BN_CLICKED
inline constexpr int kComboSelectionChange = 1;  // CBN_SELCHANGE
void on_dropped_command(AppState& state, Window window, int id, int code);

// A button-up in list box 100: item_from_point is LB_ITEMFROMPOINT's result for the point, x the
// point's signed x in client pixels. Nothing when the point is outside the client area.
struct ListClick {
  int index = 0;
  bool check_column = false;
  bool operator==(const ListClick&) const = default;
};
// check_column is the tick column's width in pixels as the card is drawn in its item: at a DPI
// below the window's where the list's item height limit cuts the card short. The shell measures
// it with the painting's card geometry (paint::check_column_width), which lies above this core.
std::optional<ListClick> list_click(std::uint32_t item_from_point, int x, std::int32_t check_column);

// The top index to put back after the device list was refilled: where the user had scrolled
// (LB_GETTOPINDEX before the refill, negative for LB_ERR), within the new count of cards.
int kept_top_index(int top, std::size_t count);

// ---- notification-area icon ----
// Mouse messages that reach the icon's callback as lParam.
inline constexpr std::uint32_t kMouseLeftUp = 0x0202;       // WM_LBUTTONUP
inline constexpr std::uint32_t kMouseLeftDouble = 0x0203;   // WM_LBUTTONDBLCLK
inline constexpr std::uint32_t kMouseRightUp = 0x0205;      // WM_RBUTTONUP
inline constexpr std::uint32_t kContextMenu = 0x007B;       // WM_CONTEXTMENU
inline constexpr std::size_t kTipUnits = 128;
inline constexpr std::size_t kInfoTitleUnits = 64;
inline constexpr std::size_t kInfoUnits = 256;

enum class TrayAction { none, menu, show_windows };
TrayAction tray_action(std::uint32_t mouse_message);
void on_tray_message(AppState& state, std::uint32_t mouse_message);  // kMsgTray
// The text as UTF-16 cut so that it fits a field of field_units together with its NUL; a
// surrogate pair is never split.
std::u16string fit_utf16_field(std::string_view text, std::size_t field_units);
std::u16string tray_tip(const AppState& state);
std::vector<TrayMenuItem> tray_menu_items(const AppState& state);
bool add_tray_icon(AppState& state);  // tray_icon becomes the result
void hide_to_tray(AppState& state);   // WM_CLOSE of the main window
void show_windows(AppState& state);   // kMsgActivate, clicks on the icon, menu item 301
void show_tray_menu(AppState& state);
void on_taskbar_created(AppState& state);
// WM_DESTROY of the main window: the icon deleted, every cancel flag set.
void on_main_destroy(AppState& state);
// Every cancel flag set, then every session thread joined in device-id order.
void release_sessions(AppState& state);

// ---- settings and install window ----
void open_settings_window(AppState& state);
// The install page: the page flag set first; install_seen saved and the main window disabled
// when the window exists afterwards, else the flag cleared.
void open_install_page(AppState& state);
void on_settings_destroyed(AppState& state);  // WM_NCDESTROY of the settings window
void on_settings_command(AppState& state, int id);
// The record of a typed address (trimmed, parsed, local-network only), or why it was refused.
Result<DeviceRecord> manual_device(std::string_view typed);
// THIRD_PARTY_NOTICES.txt beside the program, or the bare name when its path is unknown.
std::filesystem::path notices_path(const std::optional<std::filesystem::path>& program);

}  // namespace zelvane::ui

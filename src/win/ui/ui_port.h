// What the windowed sender's decisions need from the outside world, as two ports: UiPort is what
// the two windows, their controls and the notification-area icon do (the Win32 shell implements
// it over real windows, a test records the calls), Platform the rest of the system (clock,
// network interfaces, discovery, the preferences file, credential protection, session threads).
//
// Every call is made on the UI thread. Texts cross the ports as UTF-8, except the notification
// icon's fixed-size fields, which are handed over already cut to fit (UTF-16, NUL not included).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "discovery/discovery.h"
#include "session/events.h"
#include "session/session.h"
#include "session/session_config.h"
#include "util/channel.h"
#include "util/error.h"
#include "win/ui/language.h"
#include "win/ui/preferences.h"

namespace zelvane::ui {

enum class Window { main, settings };

enum class ShowCommand { hide, show, restore };

// One card of list box 100: the text of its LB_ADDSTRING and whether LB_SETSEL(TRUE) follows.
struct ListItem {
  std::string name;
  bool ticked = false;
  bool operator==(const ListItem&) const = default;
};

struct TrayMenuItem {
  int id = 0;
  std::string text;
  bool grayed = false;
  bool operator==(const TrayMenuItem&) const = default;
};

class UiPort {
 public:
  virtual ~UiPort() = default;

  // ---- controls, found by window and control id ----
  virtual bool control_exists(Window window, int id) = 0;
  // Sets the text only when it differs from the control's current text.
  virtual void set_text_if_changed(Window window, int id, std::string_view text) = 0;
  // The whole text up to its first NUL, invalid UTF-16 replaced by U+FFFD.
  virtual std::string control_text(Window window, int id) = 0;
  virtual void enable_control(Window window, int id, bool enable) = 0;
  virtual void show_control(Window window, int id, bool show) = 0;  // SW_SHOW / SW_HIDE
  virtual bool control_visible(Window window, int id) = 0;          // IsWindowVisible
  virtual int combo_selection(Window window, int id) = 0;           // CB_GETCURSEL; -1 for CB_ERR
  virtual void set_combo_selection(Window window, int id, int item) = 0;
  virtual bool is_checked(Window window, int id) = 0;  // BM_GETCHECK is not 0
  virtual void set_checked(Window window, int id, bool checked) = 0;  // BM_SETCHECK

  // ---- device list, list box 100 of the main window ----
  // LB_RESETCONTENT, then per item LB_ADDSTRING and, when ticked, LB_SETSEL(TRUE, its index).
  // The list box scrolls to the top at the reset and to each ticked item at its LB_SETSEL.
  virtual void refill_device_list(const std::vector<ListItem>& items) = 0;
  // LB_SETSEL; index -1: every item. Selecting an item scrolls it fully into view.
  virtual void list_set_selected(int index, bool selected) = 0;
  // LB_SETCARETINDEX(index, FALSE), which scrolls the same way.
  virtual void list_set_caret(int index) = 0;
  virtual int list_top_index() = 0;                // LB_GETTOPINDEX
  virtual void list_set_top_index(int index) = 0;  // LB_SETTOPINDEX
  virtual int list_caret() = 0;                    // LB_GETCARETINDEX
  virtual bool list_item_selected(int index) = 0;  // LB_GETSEL > 0

  // Whole client area, no erase. invalidate_device_list: list box 100.
  virtual void invalidate(Window window) = 0;
  virtual void invalidate_device_list() = 0;

  // ---- message boxes; both return only when dismissed ----
  // MB_ICONINFORMATION, owned by the main window.
  virtual void info_box(std::string_view text, std::string_view caption) = 0;
  // MB_ICONQUESTION | MB_OKCANCEL owned by the given window; true only for IDOK.
  virtual bool confirm_box(Window owner, std::string_view text, std::string_view caption) = 0;

  // ---- the two windows ----
  virtual bool window_exists(Window window) = 0;
  virtual bool window_visible(Window window) = 0;  // IsWindowVisible
  virtual void show_window(Window window, ShowCommand command) = 0;
  virtual void enable_window(Window window, bool enable) = 0;
  virtual void set_foreground(Window window) = 0;
  // CreateWindowExW of the settings window with the page chosen by AppState::install_page. The
  // error (HRESULT_FROM_WIN32 of the last error) is shown by the caller.
  virtual Status create_settings_window() = 0;
  virtual void post_close_settings() = 0;  // WM_CLOSE to the settings window
  virtual void post_destroy_main() = 0;    // MSG_DESTROY_MAIN to the main window; quits
  virtual void post_command(int id) = 0;   // WM_COMMAND(id, 0) to the main window
  // Every text of the current language on the main window's controls, its title and the tray tip.
  virtual void apply_language() = 0;

  // ---- notification-area icon ----
  virtual bool tray_add(std::u16string_view tip) = 0;  // NIM_ADD; false when it failed
  virtual void tray_delete() = 0;                      // NIM_DELETE
  // NIM_MODIFY with NIF_INFO, NIIF_INFO; title at most 63 units, text at most 255.
  virtual void tray_balloon(std::u16string_view title, std::u16string_view text) = 0;
  // The popup menu at the cursor, after SetForegroundWindow(main); the chosen id or none. The
  // menu is destroyed (and WM_NULL posted) before this returns.
  virtual std::optional<int> tray_menu(const std::vector<TrayMenuItem>& items) = 0;

  // ShellExecuteW "open", SW_SHOWNORMAL; failures are not reported.
  virtual void shell_open(std::string_view target) = 0;
};

// What a session thread is started with.
struct SessionStart {
  Sender<TaggedEvent> ui;
  std::string device_id;
  SessionConfig config;
  CancelFlag cancel;
  std::uint64_t number = 0;
};

struct Platform {
  std::function<std::chrono::steady_clock::time_point()> now;  // monotonic
  std::function<std::optional<std::vector<std::string>>()> interface_snapshot;
  std::function<Result<DiscoveryHandle>(const SharedReceivers&)> start_discovery;
  std::function<Status(const Preferences&)> save_preferences;
  // The stored (protected, hex) form of a credential, and back.
  std::function<Result<std::string>(std::string_view credential)> protect_credential;
  std::function<Result<std::string>(std::string_view stored)> unprotect_credential;
  // The running session thread; an error when no thread could be created.
  std::function<Result<std::thread>(SessionStart start)> start_session;
  std::function<LangId()> system_language;
  // The running program's own path, none when it cannot be obtained.
  std::function<std::optional<std::filesystem::path>()> program_path;
  // Whether the file system reports attributes for the path.
  std::function<bool(const std::filesystem::path&)> path_exists;
};

// Session thread starter running session_thread_main.
Result<std::thread> start_session_thread(SessionStart start);

// Everything that is portable filled in: steady clock, interface_snapshot, start_discovery,
// save_preferences, start_session_thread, std::filesystem for path_exists. The rest (credential
// protection, the system language, the program's path) fails, gives English or none until the
// platform layer sets it.
Platform portable_platform();

}  // namespace zelvane::ui

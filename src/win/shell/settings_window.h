// The settings window (class DravilenSettings): the settings page, or the install page when the
// application state's install_page flag is set as it opens. Its decisions (what each button
// does) are portable, in app_core.h, and so is what it paints (win/paint/pages.h); this is the
// Win32 layer: the window, its controls, its procedure and painting. UI thread only.
#pragma once

#include <windows.h>

#include <map>
#include <set>
#include <string_view>

#include "util/error.h"
#include "win/paint/gdi_renderer.h"
#include "win/ui/app_state.h"

namespace zelvane::win {

// The settings window's share of the shell's state: its handle while it exists and its control
// map (control id to child window).
struct SettingsWindowState {
  HWND window = nullptr;
  std::map<int, HWND> controls;
};

// Paints of the two windows or of their owner-drawn controls that arrive while a handler runs:
// the default processing validates a window without drawing it, and a WM_DRAWITEM draws nothing.
// Such paints come from a box's or menu's loop inside a handler, which dispatches whatever earlier
// handlers invalidated. They are owed, and made once no handler runs.
class OwedPaints {
 public:
  // Records the window of a WM_PAINT or the control of a WM_DRAWITEM; other messages are ignored.
  void turn_away(HWND window, UINT message, LPARAM lparam);
  // Invalidates again what was turned away, of the windows that still exist.
  void make();

 private:
  std::set<HWND> windows_;  // windows and controls
};

// What the settings window needs from the shell that owns both windows. The window's creation
// parameter is the host; its procedure reaches everything through it.
class SettingsHost {
 public:
  virtual ~SettingsHost() = default;
  virtual ui::AppState& app() = 0;
  virtual SettingsWindowState& settings() = 0;
  virtual HWND main_window() = 0;
  virtual HFONT ui_font() = 0;
  // The one in-use marker of both window procedures: set while a handler runs, so that a
  // message that arrives meanwhile (from a message box's loop, say) is not handled inside it.
  virtual bool in_use() = 0;
  virtual void set_in_use(bool in_use) = 0;
  // Told of each message that arrives while in use: a paint turned away is owed until the marker
  // is cleared.
  virtual void turn_away_paint(HWND window, UINT message, LPARAM lparam) = 0;
  // The pictures loaded at start (the install page shows the QR picture); none may be loaded.
  virtual paint::GdiPictures pictures() = 0;
};

inline constexpr wchar_t kSettingsClass[] = L"DravilenSettings";

// The window of open_settings_window: 560 x 570 DIP outer size at the application state's DPI,
// owned by the main window, titled in the current language. On success its handle is stored in
// the host's settings state; the error is HRESULT_FROM_WIN32 of the last error.
Status create_settings_window(SettingsHost& host);

LRESULT CALLBACK settings_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The controls of the page the window shows, placed at the application state's DPI.
Status create_settings_controls(SettingsHost& host);
Result<HWND> create_settings_control(SettingsHost& host, int id, const wchar_t* class_name,
                                     std::string_view text, DWORD style);

}  // namespace zelvane::win

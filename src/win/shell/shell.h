// The Win32 side of the windowed sender: the window handles, control maps, font and pictures
// that sit beside the portable application state, the main window's procedure, and the UiPort
// through which the application core acts on the real windows. UI thread only.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "win/common/scoped_handle.h"
#include "win/paint/gdi_renderer.h"
#include "win/shell/run_gui.h"
#include "win/ui/app_state.h"
#include "win/shell/settings_window.h"
#include "win/ui/ui_port.h"

struct IStream;

namespace zelvane::win {

// GDI objects the main window owns.
struct FontTraits {
  using Handle = HFONT;
  static Handle null() { return nullptr; }
  static bool is_valid(Handle h) { return h != nullptr; }
  static void close(Handle h) { DeleteObject(h); }
};
struct IconTraits {
  using Handle = HICON;
  static Handle null() { return nullptr; }
  static bool is_valid(Handle h) { return h != nullptr; }
  static void close(Handle h) { DestroyIcon(h); }
};

// A picture loaded with GDI+ from the memory stream it keeps alive.
struct LoadedPicture {
  Gdiplus::GpImage* image = nullptr;
  IStream* stream = nullptr;
};

class Shell final : public ui::UiPort, public SettingsHost {
 public:
  explicit Shell(GuiHooks hooks) : hooks_(std::move(hooks)) {}
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Made by run_gui once the shell exists (the state holds the shell as its port).
  std::unique_ptr<ui::AppState> state_;
  HWND main_window_ = nullptr;  // set when the main window handles its deferred initialisation
  SettingsWindowState settings_;  // the settings window and its controls, while it exists
  std::map<int, HWND> main_controls;
  ScopedHandle<FontTraits> font;
  HICON program_icon = nullptr;  // the class icon; owned by icon_ when loaded from the file
  ScopedHandle<IconTraits> owned_icon;  // the icon read from Zelvane.ico, when it was
  LoadedPicture banner;
  LoadedPicture qr;
  ULONG_PTR gdiplus_token = 0;
  UINT taskbar_created = 0;
  // Set while a handler of either window runs; a message that arrives meanwhile gets only the
  // default processing.
  bool busy_ = false;

  // Paints of either window that arrive while a handler runs; made once no handler runs.
  void make_owed_paints() { owed_paints_.make(); }

  // Releases in the fixed order: sessions joined, pictures, GDI+, font; then the state.
  void release();

  std::optional<LRESULT> main_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  Status create_main_controls();
  Result<HWND> create_control(int id, const wchar_t* class_name, std::string_view text, DWORD style);
  void layout_main_window();
  // LB_SETITEMHEIGHT of the device list for the state's DPI, within what a list box accepts.
  void set_card_height();
  void paint_main(HWND window);
  void draw_item(const DRAWITEMSTRUCT& item);
  void load_images();
  // WM_CREATE: the rectangle the window was made with, brought inside the work area of the
  // monitor it opens on.
  void fit_first_window(HWND window);

  // ---- SettingsHost ----
  ui::AppState& app() override { return *state_; }
  SettingsWindowState& settings() override { return settings_; }
  HWND main_window() override { return main_window_; }
  HFONT ui_font() override { return font.get(); }
  bool in_use() override { return busy_; }
  void set_in_use(bool in_use) override {
    busy_ = in_use;
    if (!in_use) make_owed_paints();
  }
  void turn_away_paint(HWND window, UINT message, LPARAM lparam) override {
    owed_paints_.turn_away(window, message, lparam);
  }
  paint::GdiPictures pictures() override { return {banner.image, qr.image}; }

  // ---- ui::UiPort ----
  bool control_exists(ui::Window window, int id) override;
  void set_text_if_changed(ui::Window window, int id, std::string_view text) override;
  std::string control_text(ui::Window window, int id) override;
  void enable_control(ui::Window window, int id, bool enable) override;
  void show_control(ui::Window window, int id, bool show) override;
  bool control_visible(ui::Window window, int id) override;
  int combo_selection(ui::Window window, int id) override;
  void set_combo_selection(ui::Window window, int id, int item) override;
  bool is_checked(ui::Window window, int id) override;
  void set_checked(ui::Window window, int id, bool checked) override;
  void refill_device_list(const std::vector<ui::ListItem>& items) override;
  void list_set_selected(int index, bool selected) override;
  void list_set_caret(int index) override;
  int list_top_index() override;
  void list_set_top_index(int index) override;
  int list_caret() override;
  bool list_item_selected(int index) override;
  void invalidate(ui::Window window) override;
  void invalidate_device_list() override;
  void info_box(std::string_view text, std::string_view caption) override;
  bool confirm_box(ui::Window owner, std::string_view text, std::string_view caption) override;
  bool window_exists(ui::Window window) override;
  bool window_visible(ui::Window window) override;
  void show_window(ui::Window window, ui::ShowCommand command) override;
  void enable_window(ui::Window window, bool enable) override;
  void set_foreground(ui::Window window) override;
  Status create_settings_window() override;
  void post_close_settings() override;
  void post_destroy_main() override;
  void post_command(int id) override;
  void apply_language() override;
  bool tray_add(std::u16string_view tip) override;
  void tray_delete() override;
  void tray_balloon(std::u16string_view title, std::u16string_view text) override;
  std::optional<int> tray_menu(const std::vector<ui::TrayMenuItem>& items) override;
  void shell_open(std::string_view target) override;

 private:
  NOTIFYICONDATAW tray_data(std::u16string_view tip) const;
  OwedPaints owed_paints_;
  HWND window_handle(ui::Window window) const;
  HWND control(ui::Window window, int id) const;

  GuiHooks hooks_;
};

LRESULT CALLBACK main_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// set_text_if_changed on any window: sets the text only when it differs, byte for byte in
// UTF-8; true when it set it.
bool set_window_text_if_changed(HWND window, std::string_view text);

// The text of a window up to its first NUL, invalid UTF-16 replaced by U+FFFD.
std::string window_text(HWND window);

// The main window's outer size for a client area at the DPI (AdjustWindowRectExForDpi with
// WS_OVERLAPPEDWINDOW, no menu; its failure leaves the client size).
paint::Point main_window_outer_size(paint::Point client, std::uint32_t dpi);

// PostMessageW with wParam = lParam = 0; SetWindowPos without z-order or activation changes.
Status post_window_message(HWND window, UINT message);
Status apply_window_rect(HWND window, int x, int y, int width, int height);

}  // namespace zelvane::win

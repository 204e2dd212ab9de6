// The notification-area icon: hiding to it, its menu, and the windows shown again.
#include "text/utf16.h"
#include "win/ui/app_core.h"
#include "win/ui/texts.h"

namespace zelvane::ui {

TrayAction tray_action(std::uint32_t mouse_message) {
  switch (mouse_message) {
    case kContextMenu:
    case kMouseRightUp: return TrayAction::menu;
    case kMouseLeftUp:
    case kMouseLeftDouble: return TrayAction::show_windows;
    default: return TrayAction::none;
  }
}

void on_tray_message(AppState& state, std::uint32_t mouse_message) {
  switch (tray_action(mouse_message)) {
    case TrayAction::menu: show_tray_menu(state); break;
    case TrayAction::show_windows: show_windows(state); break;
    case TrayAction::none: break;
  }
}

std::u16string fit_utf16_field(std::string_view text, std::size_t field_units) {
  std::u16string out = utf16_from_utf8(text);
  const std::size_t room = field_units == 0 ? 0 : field_units - 1;
  if (out.size() <= room) return out;
  out.resize(room);
  // A high surrogate whose partner was cut off would show as a broken character.
  if (!out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF) out.pop_back();
  return out;
}

std::u16string tray_tip(const AppState& state) { return fit_utf16_field(product_name(state), kTipUnits); }

std::vector<TrayMenuItem> tray_menu_items(const AppState& state) {
  std::vector<TrayMenuItem> items;
  for (const texts::MenuText& m : texts::kTrayMenu) {
    items.push_back({m.id, localized(state, m.text), m.id == kMenuDisconnect && state.sessions.empty()});
  }
  return items;
}

bool add_tray_icon(AppState& state) {
  state.tray_icon = state.ui.tray_add(tray_tip(state));
  return state.tray_icon;
}

void hide_to_tray(AppState& state) {
  if (!state.tray_icon && !add_tray_icon(state)) {
    info_box(state, localized(state, texts::kTrayIconFailed));
    return;
  }
  if (state.ui.window_exists(Window::settings)) state.ui.show_window(Window::settings, ShowCommand::hide);
  state.ui.show_window(Window::main, ShowCommand::hide);
  if (state.preferences.background_notice_seen) return;
  state.ui.tray_balloon(fit_utf16_field(product_name(state), kInfoTitleUnits),
                        fit_utf16_field(localized(state, texts::kBackgroundNotice), kInfoUnits));
  state.preferences.background_notice_seen = true;
  (void)state.platform.save_preferences(state.preferences);
}

void show_windows(AppState& state) {
  state.ui.show_window(Window::main, ShowCommand::restore);
  state.ui.set_foreground(Window::main);
  if (state.ui.window_exists(Window::settings)) {
    state.ui.show_window(Window::settings, ShowCommand::show);
    state.ui.set_foreground(Window::settings);
  }
}

void show_tray_menu(AppState& state) {
  if (auto chosen = state.ui.tray_menu(tray_menu_items(state))) state.ui.post_command(*chosen);
}

void on_taskbar_created(AppState& state) {
  state.tray_icon = false;
  if (!add_tray_icon(state)) show_windows(state);
}

void on_main_destroy(AppState& state) {
  if (state.tray_icon) state.ui.tray_delete();
  for (auto& [id, entry] : state.sessions) entry.cancel->store(true);
}

void release_sessions(AppState& state) {
  for (auto& [id, entry] : state.sessions) entry.cancel->store(true);
  for (auto& [id, entry] : state.sessions) {
    if (entry.thread.joinable()) entry.thread.join();
  }
}

}  // namespace zelvane::ui

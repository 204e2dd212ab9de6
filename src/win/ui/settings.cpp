// The settings and install window: how it opens and what its buttons do.
#include <string>

#include "session/local_address.h"
#include "text/utf8.h"
#include "win/ui/app_core.h"
#include "win/ui/site.h"
#include "win/ui/texts.h"

namespace zelvane::ui {
namespace {

// A rejected address leaves the window open with the typed text still in place. The same hint is
// shown whether the text failed to parse or the address was not local.
void save_and_connect(AppState& state) {
  auto record = manual_device(state.ui.control_text(Window::settings, kAddressEdit));
  if (!record) {
    info_box(state, localized(state, texts::kEnterLocalAddress));
    return;
  }
  start_device_session(state, *record, stored_pin(state, record->id));
  state.ui.post_close_settings();
}

void forget_trusted(AppState& state) {
  if (!state.ui.confirm_box(Window::settings, localized(state, texts::kForgetConfirm), product_name(state))) return;
  // The entries stay in the map: setting their flags asks the sessions to stop but does not wait
  // for them.
  for (auto& [id, entry] : state.sessions) {
    entry.cancel->store(true);
    entry.trust_forgotten = true;
    // A pending reconnect would start the device again at once, as if nothing had been forgotten.
    state.pending_reconnect.erase(id);
  }
  state.preferences.pins.clear();
  state.preferences.credentials.clear();
  (void)state.platform.save_preferences(state.preferences);
}

void open_licences(AppState& state) {
  const std::filesystem::path path = notices_path(state.platform.program_path());
  if (state.platform.path_exists(path)) {
    // shell_open takes UTF-8, while path::string() would go through the system code page on
    // Windows and could lose characters in a folder name.
    const std::u8string utf8 = path.u8string();
    state.ui.shell_open(std::string(utf8.begin(), utf8.end()));
  } else {
    info_box(state, carried_licence_text());
  }
}

}  // namespace

// A program at C:\Apps\a.exe gives C:\Apps\THIRD_PARTY_NOTICES.txt. With no program path the bare
// file name is returned, which resolves against the current directory.
std::filesystem::path notices_path(const std::optional<std::filesystem::path>& program) {
  if (!program) return std::filesystem::path(kNoticesFileName);
  return program->parent_path() / kNoticesFileName;
}

Result<DeviceRecord> manual_device(std::string_view typed) {
  auto parsed = parse_socket_address(trim_white_space(typed));
  if (!parsed) return std::unexpected(parsed.error());
  auto local = require_local_address(*parsed);
  if (!local) return std::unexpected(local.error());
  const std::string text = local->to_string();
  return DeviceRecord{"manual:" + text, text, "Receiver", "", *local};
}

void open_settings_window(AppState& state) {
  if (state.ui.window_exists(Window::settings)) {
    state.ui.set_foreground(Window::settings);
    return;
  }
  if (auto created = state.ui.create_settings_window(); !created) info_box(state, created.error().message());
}

void open_install_page(AppState& state) {
  // Set before the window opens, because the title, the controls and the painting are all chosen
  // by this flag.
  state.install_page = true;
  open_settings_window(state);
  // open_settings_window reports failure in a box and returns nothing, so success is tested here.
  // Without a window, nothing would enable the main window again.
  if (state.ui.window_exists(Window::settings)) {
    state.preferences.install_seen = true;
    (void)state.platform.save_preferences(state.preferences);
    state.ui.enable_window(Window::main, false);
  } else {
    state.install_page = false;
  }
}

void on_settings_destroyed(AppState& state) {
  if (!state.install_page) return;
  state.ui.enable_window(Window::main, true);
  state.ui.set_foreground(Window::main);
  state.install_page = false;
}

void on_settings_command(AppState& state, int id) {
  switch (id) {
    case kSaveAndConnect: save_and_connect(state); break;
    case kForgetTrusted: forget_trusted(state); break;
    case kPrivacySupport: state.ui.shell_open(privacy_page_url()); break;
    case kOpenSourceLicenses: open_licences(state); break;
    case kWebsiteDownloads: state.ui.shell_open(download_page_url()); break;
    case kDontRemind:
      // The check box toggles itself before its click is reported, so this reads the new state.
      state.preferences.install_hidden = state.ui.is_checked(Window::settings, kDontRemind);
      (void)state.platform.save_preferences(state.preferences);
      break;
    case kOpenDownloads:
      state.ui.shell_open(download_page_url());
      state.ui.post_close_settings();
      break;
    case kLater: state.ui.post_close_settings(); break;
    default: break;
  }
}

}  // namespace zelvane::ui

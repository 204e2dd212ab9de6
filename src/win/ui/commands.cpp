// Commands of the main window and the tray menu, and the start and stop of sessions.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "tls/fingerprint.h"
#include "win/ui/app_core.h"
#include "win/ui/site.h"
#include "win/ui/texts.h"

namespace zelvane::ui {
namespace {

bool focused_has_session(const AppState& state) {
  return state.focused && state.sessions.contains(*state.focused);
}

std::vector<std::string> ids_of(const std::set<std::string>& ids) { return {ids.begin(), ids.end()}; }

void connect_selected(AppState& state) {
  if (state.selected.empty()) {
    info_box(state, localized(state, texts::kSelectDevicesFirst));
    return;
  }
  // Walks a copy of the ids, so a change to `selected` during a start cannot upset the loop. One
  // offline device sets the status and the rest are still tried. With no sessions and five listed
  // devices selected, three can start and the other two each bring up the limit box.
  for (const std::string& id : ids_of(state.selected)) {
    if (state.sessions.contains(id)) continue;
    auto record = listed_receiver(state, id);
    if (!record) {
      state.status = localized(state, texts::kDeviceOffline);
      continue;
    }
    start_device_session(state, *record, stored_pin(state, id));
  }
}

void show_settings(AppState& state) {
  show_windows(state);
  open_settings_window(state);
}

void view_downloads(AppState& state) {
  // While a session exists the page opens outside the program, because the install page would
  // disable the main window.
  if (!state.sessions.empty()) {
    state.ui.shell_open(download_page_url());
  } else if (state.ui.window_exists(Window::settings)) {
    state.ui.set_foreground(Window::settings);
  } else {
    open_install_page(state);
  }
}

void apply_to_device(AppState& state) {
  if (!focused_has_session(state)) return;
  if (!state.ui.confirm_box(Window::main, localized(state, texts::kReconnectConfirm), product_name(state))) return;
  // The session is only asked to stop here; its entry stays until its final event is handled. The
  // id noted in pending_reconnect is taken out again by disconnect_devices, so an explicit
  // disconnect overrides this request.
  state.pending_reconnect.insert(*state.focused);
  state.sessions.at(*state.focused).cancel->store(true);
}

void quit(AppState& state) {
  if (!state.sessions.empty() &&
      !state.ui.confirm_box(Window::main, localized(state, texts::kQuitConfirm), product_name(state))) {
    return;
  }
  state.ui.post_destroy_main();
}

}  // namespace

void on_main_command(AppState& state, int id) {
  switch (id) {
    case kConnectSelected: connect_selected(state); break;
    case kMirrorScreen:
      state.extend = false;
      save_device_options(state);
      break;
    case kExtendedScreen:
      state.extend = true;
      save_device_options(state);
      break;
    case kChooseLanguage:
    case kSettingsButton: show_settings(state); break;
    case kManualConnection: open_settings_window(state); break;
    case kConnectionHelp: info_box(state, localized(state, texts::kConnectionHelpText)); break;
    case kDownloadsLink: view_downloads(state); break;
    case kRefreshDevices: refresh_devices(state); break;
    case kClearSelection:
      // The focus goes with the selection, so focused_device gives null and update_selection_ui
      // turns off the panel controls.
      state.focused.reset();
      state.selected.clear();
      state.ui.list_set_selected(-1, false);
      update_selection_ui(state);
      break;
    case kDisconnectSelected: disconnect_devices(state, ids_of(state.selected)); break;
    case kApplyToDevice: apply_to_device(state); break;
    case kMenuOpen: show_windows(state); break;
    case kMenuQuit: quit(state); break;
    case kMenuPinHelp: info_box(state, localized(state, texts::kPinToTaskbarHelp)); break;
    case kMenuDisconnect: {
      std::vector<std::string> ids;
      for (const auto& [device_id, entry] : state.sessions) ids.push_back(device_id);
      disconnect_devices(state, ids);
      break;
    }
    default: break;
  }
  state.ui.invalidate(Window::main);
}

void start_device_session(AppState& state, const DeviceRecord& record, std::string_view pin_text) {
  // This check also protects the emplace at the end: for an id already present it would insert
  // nothing and destroy the new entry with its joinable thread, ending the program.
  if (state.sessions.contains(record.id)) return;
  // A cancelled session still counts until its final event is handled, so a slot is not free right
  // after a disconnect.
  if (state.sessions.size() >= kMaxSessions) {
    info_box(state, localized(state, texts::kTooManySessions));
    return;
  }
  Sha256Digest pin{};
  if (!pin_text.empty()) {
    // A stored pin that cannot be parsed stops the start here, before a number is used or a thread
    // exists. It is not treated like a missing pin.
    auto parsed = parse_fingerprint(pin_text);
    if (!parsed) {
      info_box(state, parsed.error().message());
      return;
    }
    pin = *parsed;
  }
  // The options are copied into the session's configuration, so a later change in the panel
  // reaches this device only through a new session.
  const DeviceOptions options = options_for(state.preferences, record.id);
  // The thread and the entry carry the same number. A start that fails later still uses one up, so
  // no two starts share a number, even for the same device.
  const std::uint64_t number = ++state.session_counter;
  auto cancel = std::make_shared<std::atomic<bool>>(false);

  std::optional<std::string> credential;
  if (auto it = state.preferences.credentials.find(record.id); it != state.preferences.credentials.end()) {
    // A credential that cannot be unprotected is left out and the start goes on, as if none were
    // stored.
    if (auto clear = state.platform.unprotect_credential(it->second)) credential = std::move(*clear);
  }
  SessionConfig config{clone_device_record(record), std::move(credential), pin, options.extend, options.quality};

  // The thread gets a copy of the shared pointer `cancel`, not a flag of its own, so setting it
  // through the entry reaches the running session.
  auto thread = state.platform.start_session(
      SessionStart{state.ui_sender, record.id, std::move(config), cancel, number});
  if (!thread) {
    // Without a thread there is no session to wait for, so no entry holds a slot.
    info_box(state, thread.error().chain_text());
    return;
  }
  // The thread may already be sending events. They wait in the channel, since the UI thread that
  // reads them is still busy here adding the entry.
  state.sessions.emplace(record.id, SessionEntry{clone_device_record(record), cancel, std::move(*thread), number});
  update_selection_ui(state);
}

// Returns without waiting for the threads. Ids without a session do no harm: a pending reconnect
// is dropped and nothing is cancelled.
void disconnect_devices(AppState& state, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    state.pending_reconnect.erase(id);
    if (auto it = state.sessions.find(id); it != state.sessions.end()) it->second.cancel->store(true);
  }
  update_selection_ui(state);
}

void update_selection_ui(AppState& state) {
  // n counts the selected ids and a those with a session. With four selected and one in session,
  // the connect button gets 3 and the disconnect button 1. Ids whose cards are gone count too.
  const std::size_t n = state.selected.size();
  const std::size_t a = static_cast<std::size_t>(
      std::count_if(state.selected.begin(), state.selected.end(),
                    [&](const std::string& id) { return state.sessions.contains(id); }));

  const DeviceRecord* device = focused_device(state);
  const bool panel = device != nullptr && !device->name.empty();
  for (int id : {kMirrorScreen, kExtendedScreen, kQualityBox}) state.ui.enable_control(Window::main, id, panel);

  state.ui.set_text_if_changed(Window::main, kSelectionLabel, localized(state, texts::selection_summary(n)));
  state.ui.set_text_if_changed(Window::main, kConnectSelected, localized(state, texts::connect_selected_count(n - a)));
  state.ui.set_text_if_changed(Window::main, kDisconnectSelected,
                               localized(state, texts::disconnect_selected_count(a)));
  state.ui.enable_control(Window::main, kDisconnectSelected, a > 0);

  // Depends on the session alone, not on `panel`, so the button stays available when the focused
  // device's card has gone but its session has not ended.
  const bool apply = focused_has_session(state);
  state.ui.enable_control(Window::main, kApplyToDevice, apply);
  state.ui.show_control(Window::main, kApplyToDevice, apply);
}

void refresh_devices(AppState& state) {
  // The old discovery is released before the list is cleared; in the other order it could still
  // add records to the emptied list.
  if (state.discovery) {
    DiscoveryHandle old = std::move(*state.discovery);
    state.discovery.reset();
    old.release();
  }
  {
    // The inner block ends the lock before start_discovery is handed the same receivers; holding
    // it longer could block a discovery that needs the mutex.
    std::lock_guard lock(state.receivers->mutex);
    state.receivers->list.clear();
  }
  auto started = state.platform.start_discovery(state.receivers);
  // On failure the list stays empty and there is no handle, so the next refresh skips the release
  // and simply tries again.
  if (!started) {
    state.status = "Discovery: " + started.error().message();
    return;
  }
  state.discovery.emplace(std::move(*started));
  state.status = localized(state, texts::kRefreshingDevices);
}

void start_initial_discovery(AppState& state) {
  if (state.discovery) {
    state.discovery->release();
    state.discovery.reset();
  }
  // Unlike refresh_devices, this leaves the receiver list as it is, and a successful start does
  // not touch the status.
  auto started = state.platform.start_discovery(state.receivers);
  if (!started) {
    state.status = localized(state, texts::kDiscoveryUnavailable);
    return;
  }
  state.discovery.emplace(std::move(*started));
}

void load_device_options(AppState& state) {
  // Without a focused device the panel keeps its last choices.
  if (!state.focused) return;
  const DeviceOptions options = options_for(state.preferences, *state.focused);
  state.extend = options.extend;
  state.quality = options.quality;
  state.ui.set_combo_selection(Window::main, kQualityBox, quality_item(state.quality));
}

void save_device_options(AppState& state) {
  if (!state.focused) return;
  // Both options are written together, so changing one also stores the other as the panel holds
  // it. A failed save is ignored and the change lasts in memory for this run.
  state.preferences.device_options[*state.focused] = DeviceOptions{state.extend, state.quality};
  (void)state.platform.save_preferences(state.preferences);
  state.ui.invalidate_device_list();
  state.ui.invalidate(Window::main);
}

void on_quality_change(AppState& state) {
  state.quality = quality_from_item(state.ui.combo_selection(Window::main, kQualityBox));
  save_device_options(state);
}

// The focus moves to the device even when it is being deselected. An index beyond the list changes
// nothing.
void focus_and_select_device(AppState& state, std::size_t index, bool select) {
  if (index >= state.devices.size()) return;
  const std::string& id = state.devices[index].id;
  state.focused = id;
  if (select) {
    state.selected.insert(id);
  } else {
    state.selected.erase(id);
  }
}

void on_card_click(AppState& state, std::size_t index, bool check_column) {
  if (index >= state.devices.size()) return;
  // Selecting the item and moving the caret to it scroll a half-visible card into view. Under the
  // mouse that moves the cards, and the second click of a double-click lands on the next one.
  const int top = state.ui.list_top_index();
  state.focused = state.devices[index].id;
  const int item = static_cast<int>(index);
  if (check_column) {
    const bool ticked = state.selected.contains(state.devices[index].id);
    focus_and_select_device(state, index, !ticked);
    state.ui.list_set_selected(item, !ticked);
  }
  state.ui.list_set_caret(item);
  state.ui.list_set_top_index(top);
  load_device_options(state);
  update_selection_ui(state);
  state.ui.invalidate(Window::main);
  state.ui.invalidate_device_list();
}

void on_list_selection_change(AppState& state) {
  // Here the list box leads and the state follows, the reverse of on_card_click. A negative caret
  // means there is no item to copy, but the panel and labels are still brought up to date.
  const int caret = state.ui.list_caret();
  if (caret >= 0) {
    const bool selected = state.ui.list_item_selected(caret);
    focus_and_select_device(state, static_cast<std::size_t>(caret), selected);
    if (selected) state.ui.list_set_selected(caret, true);
  }
  load_device_options(state);
  update_selection_ui(state);
  state.ui.invalidate_device_list();
}

void on_language_change(AppState& state, Window window) {
  const int box = window == Window::main ? kMainLanguageBox : kSettingsLanguageBox;
  // The preference must change before the calls below, since localized reads it for each text.
  // update_selection_ui then rewrites the labels that contain counts.
  state.preferences.language = std::string(language_from_item(state.ui.combo_selection(window, box)));
  (void)state.platform.save_preferences(state.preferences);
  state.ui.apply_language();
  update_selection_ui(state);
}

void on_dropped_command(AppState& state, Window window, int id, int code) {
  const int language_box = window == Window::main ? kMainLanguageBox : kSettingsLanguageBox;
  if (code == kComboSelectionChange && id == language_box) {
    state.ui.set_combo_selection(window, id, language_item(state.preferences.language));
  } else if (code == kComboSelectionChange && window == Window::main && id == kQualityBox) {
    state.ui.set_combo_selection(window, id, quality_item(state.quality));
  } else if (code == kButtonClicked && window == Window::settings && id == kDontRemind) {
    state.ui.set_checked(window, id, state.preferences.install_hidden);
  }
}

std::optional<ListClick> list_click(std::uint32_t item_from_point, int x, std::int32_t check_column) {
  if ((item_from_point >> 16) != 0) return std::nullopt;
  return ListClick{static_cast<int>(item_from_point & 0xFFFF), x < check_column};
}

}  // namespace zelvane::ui

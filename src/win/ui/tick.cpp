// The 250 ms tick: everything that happened on other threads reaches the windows here.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <variant>

#include "win/ui/app_core.h"
#include "win/ui/texts.h"

namespace zelvane::ui {
namespace {

constexpr std::chrono::seconds kInterfaceCheckInterval{2};

std::vector<DeviceRecord> copy_receivers(const AppState& state) {
  std::lock_guard lock(state.receivers->mutex);
  return state.receivers->list;
}

void join(SessionEntry& entry) {
  if (entry.thread.joinable()) entry.thread.join();
}

// Restarts a device whose session was stopped to apply new options.
void reconnect(AppState& state, const std::string& id) {
  auto node = state.sessions.extract(id);
  join(node.mapped());
  const DeviceRecord record = listed_receiver(state, id).value_or(node.mapped().device);
  start_device_session(state, record, stored_pin(state, id));
}

const std::string& report_message(const AppState& state, const FailureReport& report) {
  return chooses_chinese(state.preferences.language, state.platform.system_language()) ? report.zh
                                                                                        : report.en;
}

void apply_event(AppState& state, const std::string& id, SessionEntry& entry, SessionEvent& event) {
  if (auto* paired = std::get_if<event::Paired>(&event)) {
    if (entry.trust_forgotten) return;
    auto stored = state.platform.protect_credential(paired->credential);
    if (!stored) return;
    state.preferences.pins[paired->id] = paired->fingerprint;
    state.preferences.credentials[paired->id] = std::move(*stored);
    (void)state.platform.save_preferences(state.preferences);
  } else if (std::holds_alternative<event::Connected>(event)) {
    entry.connected = true;
    state.preferences.install_connected = true;
    (void)state.platform.save_preferences(state.preferences);
  } else if (auto* finished = std::get_if<event::Finished>(&event)) {
    auto node = state.sessions.extract(id);
    join(node.mapped());
    state.status = node.mapped().device.name + " · " + finished->text;
  } else if (auto* failed = std::get_if<event::Failed>(&event)) {
    auto node = state.sessions.extract(id);
    join(node.mapped());
    const std::string& name = node.mapped().device.name;
    const std::string& message = report_message(state, failed->report);
    state.status = name + ": " + message;
    info_box(state, name + "\n" + message + "\n\n" + failed->report.details);
    if (failed->report.refresh) refresh_devices(state);
  }
  // Status texts of a session are not shown.
}

// True when the event belonged to a current session.
bool handle_event(AppState& state, TaggedEvent& tagged) {
  auto it = state.sessions.find(tagged.device_id);
  if (it == state.sessions.end() || it->second.number != tagged.session_number) return false;
  const bool final_event = std::holds_alternative<event::Finished>(tagged.event) ||
                           std::holds_alternative<event::Failed>(tagged.event);
  if (final_event && state.pending_reconnect.erase(tagged.device_id) > 0) {
    reconnect(state, tagged.device_id);
    return true;
  }
  apply_event(state, tagged.device_id, it->second, tagged.event);
  return true;
}

void check_interfaces(AppState& state) {
  const auto now = state.platform.now();
  if (now < state.next_interface_check) return;
  state.next_interface_check = now + kInterfaceCheckInterval;
  auto snapshot = state.platform.interface_snapshot();
  if (!snapshot) return;
  if (interfaces_changed(state.interfaces, std::move(*snapshot))) refresh_devices(state);
}

void install_reminder(AppState& state) {
  const Preferences& p = state.preferences;
  if (state.install_reminder_tried || !state.ui.window_visible(Window::main) || p.install_seen ||
      p.install_hidden || p.install_connected || !state.sessions.empty() ||
      state.ui.window_exists(Window::settings)) {
    return;
  }
  state.install_reminder_tried = true;
  open_install_page(state);
}

void downloads_link(AppState& state) {
  if (!state.ui.control_exists(Window::main, kDownloadsLink)) return;
  const bool show = !state.preferences.install_connected && !state.preferences.install_hidden;
  if (state.ui.control_visible(Window::main, kDownloadsLink) != show) {
    state.ui.show_control(Window::main, kDownloadsLink, show);
  }
}

// True when the list changed.
bool update_device_list(AppState& state) {
  std::vector<DeviceRecord> result = copy_receivers(state);
  for (const auto& [id, entry] : state.sessions) {
    const bool listed = std::any_of(result.begin(), result.end(), [&](const DeviceRecord& r) { return r.id == id; });
    if (!listed) result.push_back(clone_device_record(entry.device));
  }
  sort_devices(result);
  if (result.size() == state.devices.size() && receivers_equal(result, state.devices)) return false;
  state.devices = std::move(result);
  std::vector<ListItem> items;
  items.reserve(state.devices.size());
  for (const DeviceRecord& r : state.devices) items.push_back({r.name, state.selected.contains(r.id)});
  // A receiver that comes or goes must not move the view: the refill scrolls to the top, and to
  // every ticked card, which would throw away where the user had scrolled to.
  const int top = state.ui.list_top_index();
  state.ui.refill_device_list(items);
  state.ui.list_set_top_index(kept_top_index(top, items.size()));
  return true;
}

}  // namespace

DeviceRecord clone_device_record(const DeviceRecord& record) { return record; }

int kept_top_index(int top, std::size_t count) {
  if (count == 0 || top <= 0) return 0;
  return static_cast<int>(std::min(static_cast<std::size_t>(top), count - 1));
}

bool device_order(const DeviceRecord& a, const DeviceRecord& b) {
  // std::string compares by char_traits<char>, which orders bytes as unsigned char.
  if (a.name != b.name) return a.name < b.name;
  return a.id < b.id;
}

void sort_devices(std::vector<DeviceRecord>& devices) {
  std::stable_sort(devices.begin(), devices.end(), device_order);
}

void on_timer(AppState& state) {
  check_interfaces(state);

  if (state.discovery) refresh_receivers(*state.discovery, copy_receivers(state), state.platform.now());

  install_reminder(state);
  downloads_link(state);

  bool changed = false;
  while (auto tagged = state.ui_events.try_recv()) changed |= handle_event(state, *tagged);

  changed |= update_device_list(state);
  update_selection_ui(state);
  state.ui.show_control(Window::main, kDeviceList, !state.devices.empty());
  if (changed) {
    state.ui.invalidate(Window::main);
    state.ui.invalidate_device_list();
  }
}

}  // namespace zelvane::ui

/*
 * Answers small questions about AppState for the window code: wording in the current language, a
 * device's record, its stored pin. The language is worked out afresh at each call, so a changed
 * preference shows in the next text. The receiver list is read under its mutex; `devices` and the
 * preferences are read without a lock.
 */
#include <mutex>

#include "win/ui/app_core.h"

namespace zelvane::ui {

std::string localized(const AppState& state, const TextPair& pair) {
  return zelvane::localized(state.preferences.language, state.platform.system_language(), pair);
}

std::string localized(const AppState& state, const OwnedTextPair& pair) {
  return zelvane::localized(state.preferences.language, state.platform.system_language(), pair);
}

std::string_view product_name(const AppState& state) {
  return zelvane::product_name(state.preferences.language, state.platform.system_language());
}

void info_box(AppState& state, std::string_view text) { state.ui.info_box(text, product_name(state)); }

std::optional<DeviceRecord> listed_receiver(const AppState& state, const std::string& id) {
  std::lock_guard lock(state.receivers->mutex);
  for (const DeviceRecord& r : state.receivers->list) {
    if (r.id == id) return clone_device_record(r);
  }
  return std::nullopt;
}

const DeviceRecord* focused_device(const AppState& state) {
  if (!state.focused) return nullptr;
  for (const DeviceRecord& r : state.devices) {
    // Points into state.devices, so the pointer must not be kept across a change to that vector.
    if (r.id == *state.focused) return &r;
  }
  return nullptr;
}

std::string stored_pin(const AppState& state, const std::string& id) {
  auto it = state.preferences.pins.find(id);
  return it == state.preferences.pins.end() ? std::string() : it->second;
}

}  // namespace zelvane::ui

/*
 * Picks the wording for the current language by handing the stored language preference and the
 * system's language ID to the zelvane functions, which hold the rules; the information box takes
 * its caption the same way.
 */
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

}  // namespace zelvane::ui

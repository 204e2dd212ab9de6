/*
 * Builds the texts that depend on a count, a device name or the current language. The count and
 * name functions return both wordings as owned strings and leave the choice to the caller, while
 * the box functions resolve one language at once.
 */
#include "win/ui/texts.h"

namespace zelvane::texts {

OwnedTextPair selection_summary(std::size_t selected) {
  const std::string n = std::to_string(selected);
  return {"已选择 " + n + " 台设备", n + " devices selected"};
}

OwnedTextPair connect_selected_count(std::size_t not_connected) {
  const std::string n = std::to_string(not_connected);
  return {"连接未连接设备（" + n + "）", "Connect selected (" + n + ")"};
}

OwnedTextPair disconnect_selected_count(std::size_t connected) {
  const std::string n = std::to_string(connected);
  return {"断开已连接设备（" + n + "）", "Disconnect selected (" + n + ")"};
}

OwnedTextPair device_panel_title(std::string_view device_name) {
  const std::string name(device_name);
  return {name + " 的设置", name + " settings"};
}

// The follow-system entry alone is translated and stays at index 0, so a selection index keeps its
// meaning when the language changes.
std::array<std::string, 4> language_box_items(std::string_view language, LangId system, const TextPair& follow) {
  return {localized(language, system, follow), std::string(kLanguageNames[0]), std::string(kLanguageNames[1]),
          std::string(kLanguageNames[2])};
}

std::array<std::string, 3> quality_box_items(std::string_view language, LangId system) {
  return {localized(language, system, kQualitySmooth), localized(language, system, kQualityBalancedRecommended),
          localized(language, system, kQualitySharp)};
}

// Touches no window: it gathers strings and indexes for the caller to apply. The fixed tables set
// the order of the control labels.
LanguageTexts language_texts(std::string_view language, LangId system, std::uint8_t quality) {
  LanguageTexts t;
  t.language_items = language_box_items(language, system, kFollowSystemMain);
  t.quality_items = quality_box_items(language, system);
  t.quality_item = quality_item(quality);
  t.language_item = language_item(language);
  t.title = std::string(product_name(language, system));
  for (const ControlText& c : kMainRetexted) t.main_controls.push_back({c.id, localized(language, system, c.text)});
  for (const ControlText& c : kSettingsRetexted) {
    t.settings_controls.push_back({c.id, localized(language, system, c.text)});
  }
  return t;
}

}  // namespace zelvane::texts

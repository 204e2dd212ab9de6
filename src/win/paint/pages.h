// The pages painted on WM_PAINT: the main window, and the settings window's two pages. Each is
// the whole page, background first; the paint DC's clipping keeps what lies outside the update
// region off the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win/paint/draw_list.h"
#include "win/ui/language.h"

namespace zelvane::paint {

// The language a page is painted in: the `language` preference and the Windows UI language.
struct Wording {
  std::string_view language;
  LangId system = kLangIdEnglishUs;
  std::string text(const TextPair& pair) const { return localized(language, system, pair); }
  std::string text(const OwnedTextPair& pair) const { return localized(language, system, pair); }
};

struct MainPageView {
  std::int32_t client_width = 0;  // pixels
  std::int32_t client_height = 0;
  std::uint32_t dpi = 96;
  bool downloads_hidden = false;  // see main_layout_metrics
  bool no_devices = true;
  // The name of the focused device when the device list holds it; empty or none: no device named.
  std::optional<std::string> focused_name;
  std::string status;  // shown as it is
};

DrawList main_page(const MainPageView& view, const Wording& wording);

struct SettingsPageView {
  std::int32_t client_width = 0;
  std::int32_t client_height = 0;
  std::uint32_t dpi = 96;  // the main window's
};

DrawList settings_page(const SettingsPageView& view, const Wording& wording);

// The install page shows the product site's host name beside the QR picture.
DrawList install_page(const SettingsPageView& view, const Wording& wording, std::string_view site_host);

}  // namespace zelvane::paint

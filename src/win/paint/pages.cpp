#include "win/paint/pages.h"

#include <algorithm>
#include <vector>

#include "win/paint/main_layout.h"
#include "win/ui/texts.h"

namespace zelvane::paint {
namespace {

// A text whose rectangle and size are in DIP.
struct TextInDip {
  std::uint32_t dpi;
  DrawList& out;
  void operator()(std::string text, Rect r, std::int32_t size, bool bold, Rgb c, bool centred = false) const {
    out.push_back(Text{std::move(text), dip_rect(r, dpi), dip(size, dpi), bold, c, centred, false});
  }
};

void background(DrawList& out, std::int32_t width, std::int32_t height) {
  // The client rectangle as GetClientRect gives it; a negative size is an empty rectangle.
  out.push_back(FillRect{{0, 0, std::max(0, width), std::max(0, height)}, colour::kWhite});
}

}  // namespace

DrawList main_page(const MainPageView& v, const Wording& wording) {
  DrawList out;
  background(out, v.client_width, v.client_height);
  const std::uint32_t dpi = v.dpi;
  const MainLayout m = main_layout_metrics(v.client_width, v.client_height, dpi, v.downloads_hidden);
  const std::int32_t W = m.width;
  const std::int32_t H = m.height;
  const std::int32_t e = m.list_width;
  const TextInDip text{dpi, out};

  out.push_back(Picture{PictureId::banner, dip_box(28, 10, 210, 70, dpi)});
  out.push_back(FillRect{dip_rect({0, 92, W, 93}, dpi), colour::kDivider});
  text(wording.text(texts::kConnectYourDevices), {28, 118, e - 132, 164}, W >= 1040 ? 30 : 28, true, colour::kText);
  text(wording.text(texts::kOpenOnMobile), {28, 167, e + 28, 197}, 16, false, colour::kMuted);
  if (v.no_devices) {
    text(wording.text(texts::kLookingForDevices), {28, 238, e + 28, 270}, 20, true, colour::kText, true);
    text(wording.text(texts::kJoinSameNetwork), {28, 278, e + 28, 310}, 14, false, colour::kMuted, true);
  }
  out.push_back(SolidRoundRect{dip_rect({m.panel_x, 210, W - 28, std::max(H - 116, 470)}, dpi), dip(14, dpi),
                               colour::kPanel});

  const bool named = v.focused_name.has_value() && !v.focused_name->empty();
  const std::string title =
      named ? wording.text(texts::device_panel_title(*v.focused_name)) : wording.text(texts::kDeviceSettings);
  out.push_back(Text{title, dip_rect({e + 76, 220, W - 52, 264}, dpi), dip(18, dpi), true, colour::kText, false, true});
  text(wording.text(named ? texts::kOnlyThisDevice : texts::kClickDeviceName), {e + 76, 263, W - 52, 289}, 14, false,
       colour::kMuted);
  text(wording.text(texts::kDisplayMode), {e + 76, 296, e + 172, 340}, 16, true, colour::kText);
  text(wording.text(texts::kPictureQuality), {e + 76, 372, e + 172, 404}, 16, true, colour::kText);
  if (!v.status.empty()) {
    const std::int32_t h = std::clamp(H - 582, 18, 60);
    text(v.status, {e + 76, 474, W - 52, 474 + h}, 13, false, colour::kMuted);
  }
  out.push_back(FillRect{dip_rect({0, m.footer_y, W, m.footer_y + 1}, dpi), colour::kDivider});
  text(wording.text(texts::kFreeWindowsCompanion), {W - 190, m.action_row_y + 4, W - 28, m.action_row_y + 44}, 13,
       false, colour::kMuted, true);
  return out;
}

DrawList settings_page(const SettingsPageView& v, const Wording& wording) {
  DrawList out;
  background(out, v.client_width, v.client_height);
  const TextInDip text{v.dpi, out};
  text(wording.text(texts::kLabelLanguage), {28, 26, 158, 66}, 16, true, colour::kText);
  text(wording.text(texts::kLabelLocalAddress), {28, 76, 508, 112}, 16, true, colour::kText);
  text(wording.text(texts::kLabelApproveOnTablet), {28, 160, 508, 196}, 16, true, colour::kText);
  text(wording.text(texts::kLabelSavedLocally), {28, 496, 508, 526}, 13, false, colour::kMuted);
  return out;
}

DrawList install_page(const SettingsPageView& v, const Wording& wording, std::string_view site_host) {
  DrawList out;
  background(out, v.client_width, v.client_height);
  const TextInDip text{v.dpi, out};
  text(wording.text(texts::kInstallTitle), {28, 28, 508, 72}, 24, true, colour::kText);
  out.push_back(Picture{PictureId::qr, dip_box(28, 105, 164, 164, v.dpi)});
  text(std::string(site_host), {215, 110, 508, 146}, 18, true, colour::kText);

  // One row per line; a carriage return before a line feed is dropped and a final line feed
  // opens no empty row.
  const std::string scan = wording.text(texts::kScanText);
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < scan.size()) {
    std::size_t end = scan.find('\n', start);
    if (end == std::string::npos) end = scan.size();
    std::string row = scan.substr(start, end - start);
    if (!row.empty() && row.back() == '\r' && end < scan.size()) row.pop_back();
    rows.push_back(std::move(row));
    start = end + 1;
  }
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const auto y = static_cast<std::int32_t>(32 * n);
    text(rows[n], {215, 160 + y, 508, 192 + y}, 14, false, colour::kMuted);
  }
  return out;
}

}  // namespace zelvane::paint

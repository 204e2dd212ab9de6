#include "win/paint/items.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "win/ui/texts.h"

namespace zelvane::paint {
namespace {

constexpr int kLanguageButton = 105;
constexpr int kSettingsButton = 106;
constexpr int kDisconnectButton = 113;

Rect shrink(Rect r, std::int32_t by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }

void icon_glyph(const ButtonView& v, DrawList& out) {
  const std::uint32_t dpi = v.dpi;
  const std::int32_t pen = dip(2, dpi);
  const std::int32_t cx = (v.item.left + v.item.right) / 2;
  const std::int32_t cy = (v.item.top + v.item.bottom) / 2;
  const std::int32_t r = dip(11, dpi);
  out.push_back(OutlineEllipse{{cx - r, cy - r, cx + r, cy + r}, pen, colour::kAccent});
  if (v.id == kLanguageButton) {
    const std::int32_t r2 = 11 * static_cast<std::int32_t>(dpi) / 192;
    out.push_back(OutlineEllipse{{cx - r2, cy - r, cx + r2, cy + r}, pen, colour::kAccent});
    out.push_back(Line{{cx - r, cy}, {cx + r, cy}, pen, colour::kAccent});
    return;
  }
  const std::int32_t hub = dip(4, dpi);
  out.push_back(OutlineEllipse{{cx - hub, cy - hub, cx + hub, cy + hub}, pen, colour::kAccent});
  // Ticks every 45 degrees from pointing right, clockwise on screen (y grows downward). Their
  // length is 3 device pixels at every DPI.
  const auto at = [cx, cy](double d, double a) {
    return Point{cx + static_cast<std::int32_t>(std::trunc(d * std::cos(a))),
                 cy + static_cast<std::int32_t>(std::trunc(d * std::sin(a)))};
  };
  for (int k = 0; k < 8; ++k) {
    const double a = k * (std::numbers::pi / 4.0);
    out.push_back(Line{at(r, a), at(r + 3, a), pen, colour::kAccent});
  }
}

}  // namespace

bool is_primary_button(int id, bool extend) {
  switch (id) {
    case 101:
    case 203:
    case 212:
      return true;
    case 102:
      return !extend;
    case 103:
      return extend;
    default:
      return false;
  }
}

DrawList button_item(const ButtonView& v) {
  DrawList out;
  const std::uint32_t dpi = v.dpi;
  const bool primary = is_primary_button(v.id, v.extend);
  const bool danger = v.id == kDisconnectButton;
  const Rgb fill = v.disabled ? colour::kDisabled
                   : primary  ? colour::kAccent
                   : danger   ? colour::kDangerFill
                              : colour::kLightAccent;
  out.push_back(SolidRoundRect{v.item, dip(12, dpi), fill});
  if (danger && !v.disabled) out.push_back(OutlineRoundRect{v.item, dip(12, dpi), colour::kDangerBorder});
  if (v.id == kLanguageButton || v.id == kSettingsButton) {
    icon_glyph(v, out);
    return out;
  }
  const bool mode_button = v.id == 102 || v.id == 103;
  const Rgb ink = v.disabled ? colour::kMuted
                  : primary  ? colour::kWhite
                  : danger   ? colour::kDangerText
                             : colour::kAccent;
  out.push_back(Text{v.text, v.item, dip(mode_button ? 14 : 16, dpi), primary, ink, true, false});
  if (v.focus) out.push_back(FocusRect{shrink(v.item, dip(4, dpi))});
  return out;
}

std::string card_details(const DeviceOptions& options, const Wording& wording) {
  const std::string mode = wording.text(options.extend ? texts::kCardExtend : texts::kCardMirror);
  const TextPair& quality = options.quality == kQualitySmooth  ? texts::kCardSmooth
                            : options.quality == kQualitySharp ? texts::kCardSharp
                                                               : texts::kCardBalanced;
  return "Wi-Fi · " + mode + " · " + wording.text(quality);
}

std::int32_t card_item_height(std::uint32_t dpi) { return std::min(dip(kCardHeightDip, dpi), kMaxListItemHeight); }

std::uint32_t card_dpi(std::uint32_t dpi, std::int32_t item_height) {
  if (dip(kCardHeightDip, dpi) <= item_height) return dpi;
  // The largest d with 88 * d / 96 (truncated) <= item_height.
  const std::int64_t fitting = (static_cast<std::int64_t>(std::max(item_height, 0)) + 1) * 96 - 1;
  return static_cast<std::uint32_t>(std::max<std::int64_t>(fitting / kCardHeightDip, 1));
}

std::int32_t check_column_width(std::uint32_t dpi, std::int32_t item_height) {
  return dip(kCheckColumnDip, card_dpi(std::max<std::uint32_t>(dpi, 96), item_height));
}

DrawList card_item(const CardView& v, const Wording& wording) {
  DrawList out;
  out.push_back(FillRect{v.item, colour::kWhite});
  if (!v.listed) return out;
  const std::uint32_t dpi = card_dpi(v.dpi, v.item.bottom - v.item.top);
  const auto d = [dpi](std::int32_t x) { return dip(x, dpi); };

  const Rect card{v.item.left + d(2), v.item.top + d(5), v.item.right - d(2), v.item.bottom - d(5)};
  out.push_back(SolidRoundRect{card, d(14), v.focused ? colour::kLightAccent : colour::kCard});
  out.push_back(OutlineRoundRect{card, d(14), v.focused ? colour::kAccent : colour::kCardBorder});
  const std::int32_t L = card.left;
  const std::int32_t T = card.top;
  const std::int32_t R = card.right;
  const std::int32_t B = card.bottom;

  const Rect box{L + d(18), T + d(26), L + d(42), T + d(50)};
  if (v.selected) {
    out.push_back(SolidRoundRect{box, d(5), colour::kAccent});
    out.push_back(Text{"✓", box, d(18), true, colour::kWhite, true, false});
  } else {
    out.push_back(SolidRoundRect{box, d(5), colour::kWhite});
    out.push_back(OutlineRoundRect{box, d(5), colour::kBoxBorder});
  }

  const TextPair& state = v.session == CardSession::connected    ? texts::kStateConnected
                          : v.session == CardSession::connecting ? texts::kStateConnecting
                                                                 : texts::kStateNotConnected;
  const Rgb state_colour = v.session == CardSession::connected    ? colour::kConnected
                           : v.session == CardSession::connecting ? colour::kConnecting
                                                                  : colour::kMuted;
  out.push_back(SolidRoundRect{{R - d(112), T + d(34), R - d(104), T + d(42)}, d(8), state_colour});
  out.push_back(Text{wording.text(state), {R - d(98), T + d(22), R - d(8), T + d(54)}, d(13), false, state_colour});
  out.push_back(Text{v.name, {L + d(62), T + d(10), R - d(122), T + d(40)}, d(18), true, colour::kText});
  out.push_back(Text{card_details(v.options, wording), {L + d(62), T + d(42), R - d(12), B - d(8)}, d(13), false,
                     colour::kMuted});
  if (v.focus) out.push_back(FocusRect{card});
  return out;
}

}  // namespace zelvane::paint

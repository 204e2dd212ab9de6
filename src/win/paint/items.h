// The owner-drawn items: push buttons of both windows and the cards of the device list. Every
// call draws the whole item; the item action is not consulted.
#pragma once

#include <cstdint>
#include <string>

#include "win/paint/draw_list.h"
#include "win/paint/pages.h"
#include "win/ui/preferences.h"

namespace zelvane::paint {

struct ButtonView {
  int id = 0;
  Rect item;          // pixels
  std::string text;   // the control's window text
  bool disabled = false;  // ODS_DISABLED
  bool focus = false;     // ODS_FOCUS
  bool extend = false;    // the main window's current display-mode choice
  std::uint32_t dpi = 96;
};

// Connect (101), the settings page's Save and connect (203), the install page's Open downloads
// (212), and whichever display-mode button matches the current choice.
bool is_primary_button(int id, bool extend);

DrawList button_item(const ButtonView& view);

enum class CardSession { none, connecting, connected };

struct CardView {
  Rect item;  // pixels
  // False for an item id outside the device list (also -1 of an empty list): white only.
  bool listed = true;
  std::string name;
  bool selected = false;  // ticked
  bool focused = false;   // its options are the panel's
  CardSession session = CardSession::none;
  DeviceOptions options;  // the device's own, or the default for a device without any
  bool focus = false;     // ODS_FOCUS
  std::uint32_t dpi = 96;
};

DrawList card_item(const CardView& view, const Wording& wording);

// A card is 88 DIP high, but a list box refuses an item height above 255 pixels: from about
// 280 DPI on, the height asked of the list is 255.
inline constexpr std::int32_t kCardHeightDip = 88;
inline constexpr std::int32_t kMaxListItemHeight = 255;
std::int32_t card_item_height(std::uint32_t dpi);

// The DPI a card is drawn at in an item of this many pixels: the window's, or the largest one at
// which its 88 DIP fit when the item is shorter (the list's limit, or a height set at another
// DPI), so that the card is drawn whole inside its item.
std::uint32_t card_dpi(std::uint32_t dpi, std::int32_t item_height);

// The leftmost 56 DIP of an item toggle its card's tick: this many pixels at the DPI the card is
// drawn at (card_dpi, and never below 96 DPI), so that a click lands where the tick box is seen.
inline constexpr std::int32_t kCheckColumnDip = 56;
std::int32_t check_column_width(std::uint32_t dpi, std::int32_t item_height);

// "Wi-Fi · <mode> · <quality>" of a card.
std::string card_details(const DeviceOptions& options, const Wording& wording);

}  // namespace zelvane::paint

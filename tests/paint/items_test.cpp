#include "win/paint/items.h"

#include <gtest/gtest.h>

#include "paint/draw_list_matchers.h"

namespace zelvane::paint {
namespace {

using namespace lookup;

TEST(ButtonItem, LookByRoleAndState) {
  struct Case {
    const char* name;
    int id;
    bool disabled;
    bool extend;
    Rgb fill;
    Rgb ink;
    bool bold;
    bool danger_border;
    std::int32_t size;
  };
  const Case cases[] = {
      {"connect", 101, false, false, colour::kAccent, colour::kWhite, true, false, 16},
      {"connect disabled", 101, true, false, colour::kDisabled, colour::kMuted, true, false, 16},
      {"disconnect", 113, false, false, colour::kDangerFill, colour::kDangerText, false, true, 16},
      {"disconnect disabled", 113, true, false, colour::kDisabled, colour::kMuted, false, false, 16},
      {"mirror chosen", 102, false, false, colour::kAccent, colour::kWhite, true, false, 14},
      {"mirror not chosen", 102, false, true, colour::kLightAccent, colour::kAccent, false, false, 14},
      {"extended chosen", 103, false, true, colour::kAccent, colour::kWhite, true, false, 14},
      {"extended not chosen", 103, false, false, colour::kLightAccent, colour::kAccent, false, false, 14},
      {"ordinary", 110, false, false, colour::kLightAccent, colour::kAccent, false, false, 16},
      {"ordinary disabled", 114, true, false, colour::kDisabled, colour::kMuted, false, false, 16},
      {"save and connect", 203, false, false, colour::kAccent, colour::kWhite, true, false, 16},
      {"open downloads", 212, false, true, colour::kAccent, colour::kWhite, true, false, 16},
  };
  for (const std::uint32_t dpi : {96u, 144u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << " at " << dpi);
      const Rect item{10, 20, 252, 68};
      const DrawList list = button_item({c.id, item, "Label", c.disabled, false, c.extend, dpi});
      ASSERT_FALSE(list.empty());
      EXPECT_EQ(list[0], (DrawOp{SolidRoundRect{item, dip(12, dpi), c.fill}}));
      const auto outlines = ops_of<OutlineRoundRect>(list);
      EXPECT_EQ(outlines.size(), c.danger_border ? 1u : 0u);
      if (c.danger_border) {
        EXPECT_EQ(outlines[0], (OutlineRoundRect{item, dip(12, dpi), colour::kDangerBorder}));
      }
      const auto label = text_op(list, "Label");
      ASSERT_TRUE(label.has_value());
      EXPECT_EQ(*label, (Text{"Label", item, dip(c.size, dpi), c.bold, c.ink, true, false}));
      EXPECT_TRUE(ops_of<FocusRect>(list).empty());
    }
  }
}

TEST(ButtonItem, FocusRectangleInsideTheButton) {
  const DrawList list = button_item({108, {0, 0, 150, 40}, "Connection help", false, true, false, 144});
  ASSERT_EQ(ops_of<FocusRect>(list).size(), 1u);
  EXPECT_EQ(ops_of<FocusRect>(list)[0].rect, (Rect{6, 6, 144, 34}));
  EXPECT_TRUE(std::holds_alternative<FocusRect>(list.back()));
}

TEST(ButtonItem, GlobeGlyph) {
  struct Case {
    std::uint32_t dpi;
    Rect item;
    DrawList expected;
  };
  const Case cases[] = {
      {96,
       {816, 28, 848, 68},
       {SolidRoundRect{{816, 28, 848, 68}, 12, colour::kLightAccent},
        OutlineEllipse{{821, 37, 843, 59}, 2, colour::kAccent}, OutlineEllipse{{827, 37, 837, 59}, 2, colour::kAccent},
        Line{{821, 48}, {843, 48}, 2, colour::kAccent}}},
      {144,
       {0, 0, 48, 60},
       {SolidRoundRect{{0, 0, 48, 60}, 18, colour::kLightAccent}, OutlineEllipse{{8, 14, 40, 46}, 3, colour::kAccent},
        OutlineEllipse{{16, 14, 32, 46}, 3, colour::kAccent}, Line{{8, 30}, {40, 30}, 3, colour::kAccent}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    // The window text is not drawn: the button shows only its glyph, even when focused.
    EXPECT_EQ(button_item({105, c.item, "Choose language", false, true, false, c.dpi}), c.expected);
  }
}

TEST(ButtonItem, GearGlyph) {
  const DrawList list = button_item({106, {0, 0, 44, 44}, "Settings", false, false, false, 96});
  ASSERT_EQ(list.size(), 11u);
  EXPECT_EQ(list[1], (DrawOp{OutlineEllipse{{11, 11, 33, 33}, 2, colour::kAccent}}));
  EXPECT_EQ(list[2], (DrawOp{OutlineEllipse{{18, 18, 26, 26}, 2, colour::kAccent}}));
  // Ticks from radius 11 to 14 pixels, every 45 degrees clockwise from the right; each offset is
  // truncated toward zero before it is added (11 cos 45 = 7.78 -> 7, 14 cos 45 = 9.9 -> 9).
  const Line ticks[] = {
      {{33, 22}, {36, 22}, 2, colour::kAccent}, {{29, 29}, {31, 31}, 2, colour::kAccent},
      {{22, 33}, {22, 36}, 2, colour::kAccent}, {{15, 29}, {13, 31}, 2, colour::kAccent},
      {{11, 22}, {8, 22}, 2, colour::kAccent},  {{15, 15}, {13, 13}, 2, colour::kAccent},
      {{22, 11}, {22, 8}, 2, colour::kAccent},  {{29, 15}, {31, 13}, 2, colour::kAccent},
  };
  for (int k = 0; k < 8; ++k) EXPECT_EQ(list[3 + k], (DrawOp{ticks[k]})) << "tick " << k;
}

TEST(ButtonItem, GearTicksStayThreePixelsAtAnyDpi) {
  const DrawList list = button_item({106, {0, 0, 66, 66}, "Settings", false, false, false, 144});
  const Line right = ops_of<Line>(list).at(0);
  EXPECT_EQ(right.from, (Point{33 + 16, 33}));
  EXPECT_EQ(right.to, (Point{33 + 19, 33}));
  EXPECT_EQ(right.pen_width, 3);
}

CardView card(std::uint32_t dpi = 96) {
  CardView v;
  v.item = {0, 88, 540, 176};
  v.name = "Kitchen iPad";
  v.dpi = dpi;
  return v;
}

TEST(CardItem, WholeCard) {
  CardView v = card();
  v.selected = true;
  v.focused = true;
  v.session = CardSession::connecting;
  v.focus = true;
  const DrawList expected = {
      FillRect{{0, 88, 540, 176}, colour::kWhite},
      SolidRoundRect{{2, 93, 538, 171}, 14, colour::kLightAccent},
      OutlineRoundRect{{2, 93, 538, 171}, 14, colour::kAccent},
      SolidRoundRect{{20, 119, 44, 143}, 5, colour::kAccent},
      Text{"✓", {20, 119, 44, 143}, 18, true, colour::kWhite, true},
      SolidRoundRect{{426, 127, 434, 135}, 8, colour::kConnecting},
      Text{"Connecting", {440, 115, 530, 147}, 13, false, colour::kConnecting},
      Text{"Kitchen iPad", {64, 103, 416, 133}, 18, true, colour::kText},
      Text{"Wi-Fi · Extend · Balanced", {64, 135, 526, 163}, 13, false, colour::kMuted},
      FocusRect{{2, 93, 538, 171}},
  };
  EXPECT_EQ(card_item(v, kEnglish), expected);
}

TEST(CardItem, PlainCardAtHigherDpi) {
  CardView v = card(144);
  v.item = {0, 132, 810, 264};
  const DrawList list = card_item(v, kEnglish);
  EXPECT_EQ(list.at(1), (DrawOp{SolidRoundRect{{3, 139, 807, 257}, 21, colour::kCard}}));
  EXPECT_EQ(list.at(2), (DrawOp{OutlineRoundRect{{3, 139, 807, 257}, 21, colour::kCardBorder}}));
  // An empty box: white, edged in the box colour, no tick.
  EXPECT_EQ(list.at(3), (DrawOp{SolidRoundRect{{30, 178, 66, 214}, 7, colour::kWhite}}));
  EXPECT_EQ(list.at(4), (DrawOp{OutlineRoundRect{{30, 178, 66, 214}, 7, colour::kBoxBorder}}));
  EXPECT_FALSE(text_op(list, "✓").has_value());
  EXPECT_TRUE(ops_of<FocusRect>(list).empty());
}

TEST(CardItem, SessionState) {
  struct Case {
    CardSession session;
    Wording wording;
    const char* text;
    Rgb colour;
  };
  const Case cases[] = {
      {CardSession::none, kEnglish, "Not connected", colour::kMuted},
      {CardSession::connecting, kEnglish, "Connecting", colour::kConnecting},
      {CardSession::connected, kEnglish, "Connected", colour::kConnected},
      {CardSession::none, kChinese, "未连接", colour::kMuted},
      {CardSession::connecting, kChinese, "连接中", colour::kConnecting},
      {CardSession::connected, kChinese, "已连接", colour::kConnected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CardView v = card();
    v.session = c.session;
    const DrawList list = card_item(v, c.wording);
    const auto state = text_op(list, c.text);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->colour, c.colour);
    // The dot before it has the same colour.
    EXPECT_EQ(ops_of<SolidRoundRect>(list).back(), (SolidRoundRect{{426, 127, 434, 135}, 8, c.colour}));
  }
}

TEST(CardItem, Details) {
  struct Case {
    DeviceOptions options;
    Wording wording;
    const char* details;
  };
  const Case cases[] = {
      {{true, 60}, kEnglish, "Wi-Fi · Extend · Balanced"},
      {{false, 30}, kEnglish, "Wi-Fi · Mirror · Smooth"},
      {{false, 31}, kEnglish, "Wi-Fi · Mirror · Balanced"},
      {{true, 85}, kEnglish, "Wi-Fi · Extend · Sharp"},
      {{true, 0}, kEnglish, "Wi-Fi · Extend · Balanced"},
      {{false, 85}, kChinese, "Wi-Fi · 镜像屏幕 · 清晰"},
      {{true, 30}, kChinese, "Wi-Fi · 扩展屏幕 · 流畅"},
      {{true, 60}, kChinese, "Wi-Fi · 扩展屏幕 · 均衡"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.details);
    EXPECT_EQ(card_details(c.options, c.wording), c.details);
  }
}

TEST(CardItem, ItemHeightAskedOfTheList) {
  struct Case {
    std::uint32_t dpi;
    std::int32_t height;
  };
  // A list box refuses anything above 255 pixels.
  const Case cases[] = {{96, 88}, {120, 110}, {144, 132}, {192, 176}, {278, 254}, {279, 255}, {288, 255}, {480, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(card_item_height(c.dpi), c.height);
  }
}

// Everything a card draws lies inside its own item, the card leaves a margin above and below it,
// and each text has room for its font: at the heights the list gives at each DPI, and at a
// height still set for another DPI.
TEST(CardItem, DrawnWholeInsideItsItem) {
  struct Case {
    std::uint32_t dpi;
    std::int32_t item_height;
  };
  const Case cases[] = {{96, 88},  {120, 110}, {144, 132}, {192, 176}, {240, 220}, {288, 255},
                        {384, 255}, {480, 255}, {144, 88},  {96, 132},  {192, 132}};
  for (const Case& c : cases) {
    for (const bool selected : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.dpi << " DPI, item " << c.item_height << (selected ? ", ticked" : ""));
      CardView v = card(c.dpi);
      v.item = {0, c.item_height, paint::dip(540, c.dpi), 2 * c.item_height};
      v.selected = selected;
      v.focus = true;
      v.session = CardSession::connected;
      const DrawList list = card_item(v, kEnglish);
      const auto inside = [&](const Rect& r) {
        return r.left >= v.item.left && r.top >= v.item.top && r.right <= v.item.right && r.bottom <= v.item.bottom &&
               r.left < r.right && r.top < r.bottom;
      };
      for (const DrawOp& op : list) {
        std::visit(
            [&](const auto& o) {
              if constexpr (requires { o.rect; }) {
                EXPECT_TRUE(inside(o.rect)) << o.rect.left << "," << o.rect.top << "," << o.rect.right << ","
                                            << o.rect.bottom;
              }
            },
            op);
      }
      const Rect card_rect = ops_of<OutlineRoundRect>(list).at(0).rect;
      EXPECT_GT(card_rect.top, v.item.top);
      EXPECT_LT(card_rect.bottom, v.item.bottom);
      const Rect box = ops_of<SolidRoundRect>(list).at(1).rect;
      EXPECT_GT(box.top, card_rect.top);
      EXPECT_LT(box.bottom, card_rect.bottom);
      for (const Text& t : ops_of<Text>(list)) {
        SCOPED_TRACE(t.text);
        EXPECT_LE(t.size, t.rect.bottom - t.rect.top);
        if (t.text != "✓") {
          EXPECT_TRUE(t.rect.bottom <= box.top || t.rect.left >= box.right);
        }
      }
      const auto name = text_op(list, "Kitchen iPad");
      const auto details = text_op(list, "Wi-Fi · Extend · Balanced");
      ASSERT_TRUE(name && details);
      EXPECT_LE(name->rect.bottom, details->rect.top);
      EXPECT_LT(details->rect.bottom, card_rect.bottom);
    }
  }
}

// Where the item has the card's full height the card is drawn at the window's DPI; otherwise at
// the largest DPI whose 88 DIP fit.
TEST(CardItem, DpiOfACardInAShortItem) {
  struct Case {
    std::uint32_t dpi;
    std::int32_t item_height;
    std::uint32_t drawn_at;
  };
  const Case cases[] = {{96, 88, 96}, {97, 88, 97}, {144, 132, 144}, {144, 200, 144},
                        {288, 255, 279}, {480, 255, 279}, {144, 88, 97}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " DPI, item " << c.item_height);
    EXPECT_EQ(card_dpi(c.dpi, c.item_height), c.drawn_at);
    EXPECT_LE(dip(kCardHeightDip, c.drawn_at), c.item_height);
  }
}

// The item height is the one the list gives at that DPI: 88 DIP up to 255 pixels. From about
// 280 DPI on, the card is drawn at 279 DPI, and so is its 56-DIP tick column. At 384 DPI the name
// starts at x = 185 (2 + 62 DIP at 279 DPI), inside 56 DIP at the window's DPI.
TEST(CardItem, TickColumnIsWhereTheTickBoxIsDrawnAtEveryDpi) {
  struct Case {
    std::uint32_t dpi;
    std::int32_t item_height;
    int last_tick_pixel;   // the rightmost x that ticks
    int first_name_pixel;  // where the card's name starts
  };
  const Case cases[] = {
      {96, 88, 55, 64},     {120, 110, 69, 79},   {144, 132, 83, 96},   {192, 176, 111, 128},
      {240, 220, 139, 160}, {279, 255, 161, 185}, {280, 255, 161, 185}, {288, 255, 161, 185},
      {336, 255, 161, 185}, {384, 255, 161, 185},
      // The list's height still from 144 DPI, just after a move to 192 DPI: drawn at 145 DPI.
      {192, 132, 83, 96},
      // Never below 96 DPI.
      {72, 88, 55, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " DPI, items of " << c.item_height);
    const std::int32_t column = check_column_width(c.dpi, c.item_height);
    EXPECT_EQ(column, c.last_tick_pixel + 1);
    EXPECT_LE(column, c.first_name_pixel);
  }
}

TEST(CardItem, OutsideTheListOnlyWhite) {
  CardView v = card();
  v.listed = false;
  v.focus = true;
  EXPECT_EQ(card_item(v, kEnglish), (DrawList{FillRect{{0, 88, 540, 176}, colour::kWhite}}));
}

}  // namespace
}  // namespace zelvane::paint

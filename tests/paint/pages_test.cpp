#include "win/paint/pages.h"

#include <gtest/gtest.h>

#include "paint/draw_list_matchers.h"
#include "win/paint/main_layout.h"

namespace zelvane::paint {
namespace {

using namespace lookup;

MainPageView view_dip(std::int32_t w, std::int32_t h, std::uint32_t dpi = 96) {
  MainPageView v;
  v.client_width = dip(w, dpi);
  v.client_height = dip(h, dpi);
  v.dpi = dpi;
  return v;
}

TEST(MainPage, FirstSizeInOrder) {
  MainPageView v = view_dip(1120, 720);
  v.status = "Refreshing devices. Existing sessions keep streaming.";
  const DrawList list = main_page(v, kEnglish);
  const DrawList expected = {
      FillRect{{0, 0, 1120, 720}, colour::kWhite},
      Picture{PictureId::banner, {28, 10, 238, 80}},
      FillRect{{0, 92, 1120, 93}, colour::kDivider},
      Text{"Connect your devices", {28, 118, 408, 164}, 30, true, colour::kText},
      Text{"Open Zelvane on your mobile device", {28, 167, 568, 197}, 16, false, colour::kMuted},
      Text{"Looking for your devices", {28, 238, 568, 270}, 20, true, colour::kText, true},
      Text{"Join the same network, or enter an address in Settings.", {28, 278, 568, 310}, 14, false, colour::kMuted,
           true},
      SolidRoundRect{{592, 210, 1092, 604}, 14, colour::kPanel},
      Text{"Device settings", {616, 220, 1068, 264}, 18, true, colour::kText, false, true},
      Text{"Click a device name to configure it", {616, 263, 1068, 289}, 14, false, colour::kMuted},
      Text{"Display mode", {616, 296, 712, 340}, 16, true, colour::kText},
      Text{"Picture quality", {616, 372, 712, 404}, 16, true, colour::kText},
      Text{"Refreshing devices. Existing sessions keep streaming.", {616, 474, 1068, 534}, 13, false, colour::kMuted},
      FillRect{{0, 620, 1120, 621}, colour::kDivider},
      Text{"Free Windows companion", {930, 650, 1092, 690}, 13, false, colour::kMuted, true},
  };
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], expected[i]) << "operation " << i;
}

TEST(MainPage, SizeDependentParts) {
  struct Case {
    const char* name;
    std::int32_t w;
    std::int32_t h;
    std::int32_t title_size;
    std::int32_t panel_bottom;
    std::int32_t status_height;
  };
  const Case cases[] = {
      {"narrow title", 1039, 720, 28, 604, 60},
      {"wide title", 1040, 720, 30, 604, 60},
      {"short panel", 1120, 586, 30, 470, 18},
      {"one above", 1120, 587, 30, 471, 18},
      {"smallest status", 1120, 600, 30, 484, 18},
      {"status grows", 1120, 620, 30, 504, 38},
      {"largest status", 1120, 642, 30, 526, 60},
      {"status stops growing", 1120, 900, 30, 784, 60},
  };
  // 192 DPI: odd DIP sizes survive the round trip through pixels.
  for (const std::uint32_t dpi : {96u, 192u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << " at " << dpi);
      MainPageView v = view_dip(c.w, c.h, dpi);
      v.status = "status";
      const DrawList list = main_page(v, kEnglish);
      EXPECT_EQ(text_op(list, "Connect your devices")->size, dip(c.title_size, dpi));
      EXPECT_EQ(ops_of<SolidRoundRect>(list).at(0).rect.bottom, dip(c.panel_bottom, dpi));
      const Text status = *text_op(list, "status");
      EXPECT_EQ(status.rect.top, dip(474, dpi));
      EXPECT_EQ(status.rect.bottom, dip(474 + c.status_height, dpi));
    }
  }
}

TEST(MainPage, ScalesAtHigherDpi) {
  const DrawList at96 = main_page(view_dip(1120, 720, 96), kEnglish);
  const DrawList at144 = main_page(view_dip(1120, 720, 144), kEnglish);
  ASSERT_EQ(at96.size(), at144.size());
  const auto scaled = [](Rect r) { return Rect{r.left * 3 / 2, r.top * 3 / 2, r.right * 3 / 2, r.bottom * 3 / 2}; };
  const auto t96 = ops_of<Text>(at96);
  const auto t144 = ops_of<Text>(at144);
  for (std::size_t i = 0; i < t96.size(); ++i) {
    SCOPED_TRACE(t96[i].text);
    EXPECT_EQ(t144[i].rect, scaled(t96[i].rect));
    EXPECT_EQ(t144[i].size, t96[i].size * 3 / 2);
  }
  EXPECT_EQ(ops_of<Picture>(at144).at(0).rect, (Rect{42, 15, 357, 120}));
}

TEST(MainPage, EmptyStateAndStatusAreConditional) {
  struct Case {
    bool no_devices;
    std::string status;
    bool empty_texts;
    bool status_drawn;
  };
  const Case cases[] = {{true, "", true, false}, {false, "", false, false}, {false, "x", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.no_devices << " '" << c.status << "'");
    MainPageView v = view_dip(1120, 720);
    v.no_devices = c.no_devices;
    v.status = c.status;
    const DrawList list = main_page(v, kEnglish);
    EXPECT_EQ(text_op(list, "Looking for your devices").has_value(), c.empty_texts);
    EXPECT_EQ(text_op(list, "Join the same network, or enter an address in Settings.").has_value(), c.empty_texts);
    // Background, picture, 2 dividers, panel, 7 fixed texts, then the conditional ones.
    EXPECT_EQ(list.size(), 12u + (c.empty_texts ? 2 : 0) + (c.status_drawn ? 1 : 0));
  }
}

TEST(MainPage, PanelTitleNamesTheFocusedDevice) {
  struct Case {
    const char* name;
    Wording wording;
    std::optional<std::string> focused;
    std::string title;
    std::string hint;
  };
  const Case cases[] = {
      {"nothing focused", kEnglish, std::nullopt, "Device settings", "Click a device name to configure it"},
      {"empty name", kEnglish, std::string(), "Device settings", "Click a device name to configure it"},
      {"named", kEnglish, std::string("Studio iPad"), "Studio iPad settings", "Only applies to this device"},
      {"named in Chinese", kChinese, std::string("Studio iPad"), "Studio iPad 的设置", "仅应用于此设备"},
      {"unnamed in Chinese", kChinese, std::nullopt, "设备设置", "点击设备名称查看独立设置"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainPageView v = view_dip(1120, 720);
    v.focused_name = c.focused;
    const DrawList list = main_page(v, c.wording);
    const auto title = text_op(list, c.title);
    ASSERT_TRUE(title.has_value());
    EXPECT_TRUE(title->wrap);  // a long title breaks onto a second line
    EXPECT_EQ(title->rect, (Rect{616, 220, 1068, 264}));
    ASSERT_TRUE(text_op(list, c.hint).has_value());
    EXPECT_EQ(text_op(list, c.hint)->rect.top, 263);
  }
}

TEST(MainPage, ProductNameFollowsTheLanguage) {
  struct Case {
    Wording wording;
    const char* subtitle;
  };
  const Case cases[] = {
      {{"zh-Hant", kLangIdEnglishUs}, "在移动设备上打开澤韻臺"},
      {{"zh", kLangIdChineseTaiwan}, "在移动设备上打开泽韵台"},
      {{"", kLangIdChineseTaiwan}, "在移动设备上打开澤韻臺"},
      {{"", kLangIdChinesePrc}, "在移动设备上打开泽韵台"},
      {{"zh-Hans", kLangIdChinesePrc}, "Open Zelvane on your mobile device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtitle);
    EXPECT_TRUE(text_op(main_page(view_dip(1120, 720), c.wording), c.subtitle).has_value());
  }
}

TEST(SettingsWindow, SettingsPage) {
  const DrawList list = settings_page({dip(536, 144), dip(560, 144), 144}, kEnglish);
  const DrawList expected = {
      FillRect{{0, 0, 804, 840}, colour::kWhite},
      Text{"Language", {42, 39, 237, 99}, 24, true, colour::kText},
      Text{"Local address (IP:port)", {42, 114, 762, 168}, 24, true, colour::kText},
      Text{"Approve and remember this computer on your tablet", {42, 240, 762, 294}, 24, true, colour::kText},
      Text{"Saved locally. Discovery never establishes trust.", {42, 744, 762, 789}, 19, false, colour::kMuted},
  };
  EXPECT_EQ(list, expected);
}

TEST(SettingsWindow, InstallPageRows) {
  const DrawList en = install_page({536, 560, 96}, kEnglish, "zelvane.example");
  const DrawList expected = {
      FillRect{{0, 0, 536, 560}, colour::kWhite},
      Text{"Install the companion app", {28, 28, 508, 72}, 24, true, colour::kText},
      Picture{PictureId::qr, {28, 105, 192, 269}},
      Text{"zelvane.example", {215, 110, 508, 146}, 18, true, colour::kText},
      Text{"Scan with your phone or tablet.", {215, 160, 508, 192}, 14, false, colour::kMuted},
      Text{"Get the iPhone / iPad / Android receiver.", {215, 192, 508, 224}, 14, false, colour::kMuted},
      Text{"Or open downloads below.", {215, 224, 508, 256}, 14, false, colour::kMuted},
  };
  EXPECT_EQ(en, expected);

  const auto zh_rows = ops_of<Text>(install_page({536, 560, 96}, kChinese, "zelvane.example"));
  ASSERT_EQ(zh_rows.size(), 5u);
  EXPECT_EQ(zh_rows[2].text, "用手机或平板扫描二维码，");
  EXPECT_EQ(zh_rows[4].text, "也可以点击下方按钮打开官网。");
  EXPECT_EQ(zh_rows[4].rect.top, 224);
}

}  // namespace
}  // namespace zelvane::paint

/*
 * Checks how a language choice and a Windows language id together decide the product name, the
 * Chinese or English wording and the combo box positions. An empty choice follows the system id,
 * while a non-empty one settles the result alone, whatever the system is. The later tests pass
 * whole text pairs through localized, first fixed ones, then those that texts builds from counts
 * and device names. Values are compared exactly, so changing a wording in texts means changing it
 * here too.
 */
#include "win/ui/language.h"

#include <gtest/gtest.h>

#include "win/ui/texts.h"

namespace zelvane {
namespace {

constexpr LangId kTaiwan = kLangIdChineseTaiwan;
constexpr LangId kPrc = kLangIdChinesePrc;
constexpr LangId kHongKong = kLangIdChineseHongKong;
constexpr LangId kMacao = kLangIdChineseMacao;
// In a Windows language id the low ten bits are the primary language, so this one shares 0x04 with
// the other Chinese ids and differs only in the bits above.
constexpr LangId kSingapore = 0x1004;
constexpr LangId kEnglish = kLangIdEnglishUs;
constexpr LangId kGerman = 0x0407;

// One row: two inputs and the two results expected for them. The name and the Chinese flag are
// held apart because one does not follow from the other, as the zh-Hans row shows.
struct NameCase {
  std::string_view language;
  LangId system;
  std::string_view name;
  bool chinese;
};

TEST(Language, ProductNameAndChineseTest) {
  const NameCase cases[] = {
      {"", kTaiwan, "澤韻臺", true},
      {"", kHongKong, "澤韻臺", true},
      {"", kMacao, "澤韻臺", true},
      {"", kPrc, "泽韵台", true},
      {"", kSingapore, "泽韵台", true},
      {"", kEnglish, "Zelvane", false},
      {"", kGerman, "Zelvane", false},
      {"zh", kEnglish, "泽韵台", true},
      {"zh", kTaiwan, "泽韵台", true},
      {"zh-Hant", kEnglish, "澤韻臺", true},
      {"zh-Hans", kPrc, "泽韵台", false},  // simplified name, English texts
      {"en", kPrc, "Zelvane", false},
      {"en", kTaiwan, "Zelvane", false},
      {"ZH", kPrc, "Zelvane", false},
      {"zh-hant", kTaiwan, "Zelvane", false},
      {" zh", kPrc, "Zelvane", false},
      {"fr", kPrc, "Zelvane", false},
  };
  for (const NameCase& c : cases) {
    // Every row runs the same two checks, so the trace tells which row failed. The id appears in
    // decimal: kGerman, 0x0407, shows as 1031.
    SCOPED_TRACE(std::string(c.language) + " / " + std::to_string(c.system));
    EXPECT_EQ(product_name(c.language, c.system), c.name);
    EXPECT_EQ(chooses_chinese(c.language, c.system), c.chinese);
  }
}

TEST(Language, LocalizedReplacesTheProductNameInChineseOnly) {
  // The name stands twice, so a replacement that stopped after the first hit would fail.
  const TextPair twice{"泽韵台与泽韵台", "Zelvane and Zelvane"};
  EXPECT_EQ(localized("", kTaiwan, twice), "澤韻臺与澤韻臺");
  EXPECT_EQ(localized("zh-Hant", kEnglish, twice), "澤韻臺与澤韻臺");
  EXPECT_EQ(localized("", kPrc, twice), "泽韵台与泽韵台");
  EXPECT_EQ(localized("", kEnglish, twice), "Zelvane and Zelvane");
  // The wording comes from the Chinese test and not from the name, so zh-Hans gets the English
  // text unchanged.
  EXPECT_EQ(localized("zh-Hans", kPrc, twice), "Zelvane and Zelvane");
  // The rest of a Chinese text stays simplified, with or without the product in it.
  EXPECT_EQ(localized("zh-Hant", kEnglish, texts::kOpenOnMobile), "在移动设备上打开澤韻臺");
  EXPECT_EQ(localized("zh-Hant", kEnglish, texts::kSettingsTitle), "澤韻臺 设置与配对");
  EXPECT_EQ(localized("zh", kEnglish, texts::kSettingsTitle), "泽韵台 设置与配对");
  // A text without the product name comes back as it was, in simplified characters.
  EXPECT_EQ(localized("zh-Hant", kEnglish, texts::kDisplayMode), "显示模式");
  EXPECT_EQ(localized("", kEnglish, texts::kSettingsTitle), "Zelvane settings and pairing");
  // Only whole occurrences are replaced.
  EXPECT_EQ(localized("zh-Hant", kEnglish, "泽韵泽韵台台", "x"), "泽韵澤韻臺台");
  EXPECT_EQ(localized("zh-Hant", kEnglish, "", "x"), "");
}

TEST(Language, ComboBoxItems) {
  EXPECT_EQ(language_item(""), 0);
  EXPECT_EQ(language_item("zh"), 1);
  EXPECT_EQ(language_item("en"), 2);
  EXPECT_EQ(language_item("zh-Hant"), 3);
  // A choice that has no item of its own, or differs only in case, shows as item 0, the one for
  // the empty choice.
  EXPECT_EQ(language_item("zh-Hans"), 0);
  EXPECT_EQ(language_item("EN"), 0);
  // Items 0 to 3 must survive the trip to a language and back, which keeps the two mappings in
  // step when an item is added.
  for (int item = 0; item < 4; ++item) EXPECT_EQ(language_item(language_from_item(item)), item);
  EXPECT_EQ(language_from_item(-1), "");  // CB_ERR
  EXPECT_EQ(language_from_item(7), "");

  EXPECT_EQ(quality_item(30), 0);
  EXPECT_EQ(quality_item(60), 1);
  EXPECT_EQ(quality_item(85), 2);
  // A quality between the offered ones selects the middle item. Reading that item back gives 60,
  // so 45 does not survive a trip through the box.
  EXPECT_EQ(quality_item(45), 1);
  EXPECT_EQ(quality_from_item(0), 30);
  EXPECT_EQ(quality_from_item(1), 60);
  EXPECT_EQ(quality_from_item(2), 85);
  EXPECT_EQ(quality_from_item(-1), 60);
}

TEST(Language, LanguageChangeTextsInOrder) {
  texts::LanguageTexts zh = texts::language_texts("", kTaiwan, 85);
  EXPECT_EQ(zh.title, "澤韻臺");
  EXPECT_EQ(zh.language_items, (std::array<std::string, 4>{"跟随系统", "简体中文", "English", "繁體中文"}));
  EXPECT_EQ(zh.quality_items, (std::array<std::string, 3>{"流畅", "均衡（推荐）", "清晰"}));
  EXPECT_EQ(zh.quality_item, 2);
  EXPECT_EQ(zh.language_item, 0);
  std::vector<int> ids;
  for (const auto& c : zh.main_controls) ids.push_back(c.id);
  // Comparing whole vectors fixes the order as well as the ids. The checks by position rely on it:
  // main_controls[7] is id 106 and settings_controls[3] is id 207.
  EXPECT_EQ(ids, (std::vector<int>{102, 103, 107, 108, 112, 110, 105, 106}));
  EXPECT_EQ(zh.main_controls[0].text, "镜像屏幕");
  ids.clear();
  for (const auto& c : zh.settings_controls) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<int>{203, 205, 206, 207}));
  EXPECT_EQ(zh.settings_controls[2].text, "隐私与支持");

  // The mixed case again: a simplified title over English items and controls, with item 0 selected
  // because zh-Hans is not in the list.
  texts::LanguageTexts hans = texts::language_texts("zh-Hans", kEnglish, 60);
  EXPECT_EQ(hans.title, "泽韵台");
  EXPECT_EQ(hans.language_item, 0);
  EXPECT_EQ(hans.language_items[0], "Follow System");
  EXPECT_EQ(hans.quality_items[1], "Balanced (recommended)");
  EXPECT_EQ(hans.main_controls[7].text, "Settings");
  EXPECT_EQ(hans.settings_controls[3].text, "Open-source licenses");

  // The settings window's first item is not capitalised.
  EXPECT_EQ(texts::language_box_items("en", kPrc, texts::kFollowSystemSettings)[0], "Follow system");
}

TEST(Language, RunTimeTexts) {
  EXPECT_EQ(localized("zh", kEnglish, texts::selection_summary(2)), "已选择 2 台设备");
  EXPECT_EQ(localized("en", kPrc, texts::selection_summary(0)), "0 devices selected");
  EXPECT_EQ(localized("zh", kEnglish, texts::connect_selected_count(3)), "连接未连接设备（3）");
  EXPECT_EQ(localized("en", kEnglish, texts::connect_selected_count(1)), "Connect selected (1)");
  EXPECT_EQ(localized("zh", kEnglish, texts::disconnect_selected_count(0)), "断开已连接设备（0）");
  EXPECT_EQ(localized("en", kEnglish, texts::disconnect_selected_count(2)), "Disconnect selected (2)");
  EXPECT_EQ(localized("zh", kEnglish, texts::device_panel_title("iPad")), "iPad 的设置");
  EXPECT_EQ(localized("en", kEnglish, texts::device_panel_title("iPad")), "iPad settings");
}

TEST(Language, HelpTextHasAnEmptyLineBeforeTheLast) {
  const std::string en = localized("en", kEnglish, texts::kConnectionHelpText);
  EXPECT_NE(en.find("is needed.\n\nUSB and audio"), std::string::npos);
  // Two of the five line ends are the adjacent pair checked above.
  EXPECT_EQ(std::count(en.begin(), en.end(), '\n'), 5);
  const std::string zh = localized("zh-Hant", kEnglish, texts::kConnectionHelpText);
  EXPECT_NE(zh.find("2. 安卓使用最新版 澤韻臺；"), std::string::npos);
  EXPECT_EQ(std::count(zh.begin(), zh.end(), '\n'), 5);
}

}  // namespace
}  // namespace zelvane

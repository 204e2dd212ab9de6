// The notification-area icon: hiding to it, the balloon, the menu and the routing of its clicks.
#include <gtest/gtest.h>

#include "ui/fake_ui_port.h"
#include "win/ui/texts.h"

namespace zelvane::ui {
namespace {

using testing::AppFixture;
using testing::receiver_record;

// The tests call the tray functions directly, without a tick. The fake's calls list shows the
// order of window operations, while tray_tips, balloons and menus show what reached the
// notification area.
class Tray : public AppFixture {};

// Hiding covers both windows, settings first. The balloon is tied to a saved preference, so the
// second hide stays quiet.
TEST_F(Tray, FirstHideShowsTheBalloonOnceAndSavesThatItWasSeen) {
  ui.settings_exists = true;
  ASSERT_TRUE(add_tray_icon(state()));
  hide_to_tray(state());
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"show settings hide", "show main hide"}));
  ASSERT_EQ(ui.balloons.size(), 1u);
  EXPECT_EQ(ui.balloons[0].first, u"Zelvane");
  EXPECT_EQ(ui.balloons[0].second,
            u"Running in the notification area. Streaming continues. Click to reopen; right-click to quit.");
  // Read from the file, so a later run would know about the notice too.
  EXPECT_TRUE(platform.stored().background_notice_seen);

  show_windows(state());
  hide_to_tray(state());
  EXPECT_EQ(ui.balloons.size(), 1u);
  EXPECT_FALSE(ui.main_visible);
  EXPECT_EQ(ui.tray_tips.size(), 1u);  // the icon existed: no second NIM_ADD
}

// The windows may only disappear if an icon is there to bring them back. Hiding therefore tries to
// add a missing icon first and gives up with a box if that fails.
TEST_F(Tray, HideWithoutAnIconAddsItOrKeepsTheWindowsOpen) {
  hide_to_tray(state());  // the icon was missing at start-up: added now
  EXPECT_TRUE(state().tray_icon);
  EXPECT_FALSE(ui.main_visible);

  restart();
  ui.tray_add_fails = true;
  hide_to_tray(state());
  EXPECT_FALSE(state().tray_icon);
  EXPECT_TRUE(ui.main_visible);
  EXPECT_TRUE(ui.balloons.empty());
  EXPECT_EQ(ui.box_texts(), std::vector<std::string>{
                                "Could not create a tray icon. The window will remain open. Use Quit to exit."});
  // No balloon was shown, so the notice stays due for the first hide that works.
  EXPECT_FALSE(platform.stored().background_notice_seen);
}

// The chosen language decides, and an empty one falls back to the system's. Between "zh" and
// "zh-Hant" only the product name changes; the other labels are the same.
TEST_F(Tray, MenuItemsInEachLanguage) {
  struct Case {
    std::string language;
    LangId system;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"en", kLangIdChinesePrc, {"Open Zelvane", "Disconnect", "Settings", "Pin to taskbar help", "Quit"}},
      {"zh", kLangIdEnglishUs, {"打开泽韵台", "断开连接", "设置", "固定到任务栏说明", "退出"}},
      {"zh-Hant", kLangIdEnglishUs, {"打开澤韻臺", "断开连接", "设置", "固定到任务栏说明", "退出"}},
      {"", kLangIdChineseHongKong, {"打开澤韻臺", "断开连接", "设置", "固定到任务栏说明", "退出"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    restart();
    initial.language = c.language;
    platform.system = c.system;
    const std::vector<TrayMenuItem> items = tray_menu_items(state());
    std::vector<std::string> texts;
    std::vector<int> ids;
    for (const TrayMenuItem& item : items) {
      texts.push_back(item.text);
      ids.push_back(item.id);
    }
    EXPECT_EQ(texts, c.texts);
    // Ids and their order do not depend on the language, since a choice is passed on by id.
    EXPECT_EQ(ids, (std::vector<int>{301, 304, 106, 303, 302}));
  }
}

TEST_F(Tray, DisconnectIsGrayedWithoutSessionsAndAChoiceIsPosted) {
  const auto grayed = [](const std::vector<TrayMenuItem>& items) {
    std::vector<int> ids;
    for (const TrayMenuItem& item : items) {
      if (item.grayed) ids.push_back(item.id);
    }
    return ids;
  };
  // menu_choice is empty by default, which the fake returns as a menu closed without a choice, so
  // no command is posted.
  show_tray_menu(state());  // closed without a choice
  ASSERT_EQ(ui.menus.size(), 1u);
  EXPECT_EQ(grayed(ui.menus[0]), std::vector<int>{kMenuDisconnect});
  EXPECT_TRUE(ui.posted_commands.empty());

  start_device_session(state(), receiver_record("a", "Alpha"), "");
  ui.menu_choice = kMenuDisconnect;
  // The choice is posted as a command, not carried out inside the menu call; the session now
  // running makes Disconnect available.
  show_tray_menu(state());
  EXPECT_TRUE(grayed(ui.menus[1]).empty());
  EXPECT_EQ(ui.posted_commands, std::vector<int>{kMenuDisconnect});
}

TEST_F(Tray, IconMessagesAreRoutedByTheMouseMessage) {
  const std::pair<std::uint32_t, TrayAction> cases[] = {
      {kMouseLeftUp, TrayAction::show_windows}, {kMouseLeftDouble, TrayAction::show_windows},
      {kMouseRightUp, TrayAction::menu},        {kContextMenu, TrayAction::menu},
      {0x0201, TrayAction::none} /* button down */, {0x0204, TrayAction::none},
      {0x0200, TrayAction::none} /* mouse move */, {0x0400, TrayAction::none},
  };
  for (const auto& [message, action] : cases) EXPECT_EQ(tray_action(message), action) << message;

  // With a settings window present both windows are shown. Settings comes second and so ends up in
  // front of the main window.
  ui.settings_exists = true;
  on_tray_message(state(), kMouseLeftDouble);
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"show main restore", "foreground main", "show settings show",
                                                "foreground settings"}));
  on_tray_message(state(), kContextMenu);
  EXPECT_EQ(ui.menus.size(), 1u);
  on_tray_message(state(), 0x0200);
  EXPECT_EQ(ui.menus.size(), 1u);
  // Still the four calls of the double click: neither the menu nor the mouse move touched a
  // window.
  EXPECT_EQ(ui.calls.size(), 4u);
}

// After a taskbar restart the icon has to be added again even though the state still says it
// exists. If that fails, the hidden windows are shown, because nothing else would lead back to
// them.
TEST_F(Tray, TaskbarRestartAddsTheIconAgainOrShowsTheWindows) {
  ASSERT_TRUE(add_tray_icon(state()));
  hide_to_tray(state());
  ui.tray_exists = false;  // the shell forgot every icon
  on_taskbar_created(state());
  EXPECT_TRUE(state().tray_icon);
  EXPECT_FALSE(ui.main_visible);

  ui.tray_add_fails = true;
  on_taskbar_created(state());
  EXPECT_FALSE(state().tray_icon);
  EXPECT_TRUE(ui.main_visible);
}

TEST_F(Tray, DestroyDeletesTheIconAndCancelsEverySession) {
  add_tray_icon(state());
  start_device_session(state(), receiver_record("a", "Alpha"), "");
  start_device_session(state(), receiver_record("b", "Bravo"), "");
  on_main_destroy(state());
  // The icon is removed once, and each session still listed has its cancel flag set, which is how
  // its thread is asked to stop.
  EXPECT_EQ(ui.tray_deletes, 1);
  for (const auto& [id, entry] : state().sessions) EXPECT_TRUE(entry.cancel->load()) << id;

  restart();
  on_main_destroy(state());  // no icon: nothing to delete
  EXPECT_EQ(ui.tray_deletes, 0);
}

// Field sizes count UTF-16 units including the terminating NUL, so 300 letters are cut to 127, 63
// or 255. The emoji takes two units: after 62 letters it would need 64 where 63 are free and is
// dropped, after 61 it fits exactly.
TEST_F(Tray, FieldsAreCutToFitWithTheirNul) {
  struct Case {
    std::string text;
    std::size_t field;
    std::u16string fitted;
  };
  const std::string long_ascii(300, 'x');
  const std::vector<Case> cases = {
      {"Zelvane", kTipUnits, u"Zelvane"},
      {long_ascii, kTipUnits, std::u16string(127, u'x')},
      {long_ascii, kInfoTitleUnits, std::u16string(63, u'x')},
      {long_ascii, kInfoUnits, std::u16string(255, u'x')},
      {std::string(63, 'x'), kInfoTitleUnits, std::u16string(63, u'x')},
      {"澤韻臺", kTipUnits, u"澤韻臺"},
      // A pair whose low half would not fit is dropped whole.
      {std::string(62, 'x') + "\xF0\x9F\x98\x80", kInfoTitleUnits, std::u16string(62, u'x')},
      {std::string(61, 'x') + "\xF0\x9F\x98\x80", kInfoTitleUnits, std::u16string(61, u'x') + u"\U0001F600"},
  };
  for (const Case& c : cases) {
    const std::u16string fitted = fit_utf16_field(c.text, c.field);
    EXPECT_EQ(fitted, c.fitted) << c.text.size() << " " << c.field;
    // Strictly less, so that one unit remains for the NUL.
    EXPECT_LT(fitted.size(), c.field);
  }
  // The Chinese notice fits its field whole.
  initial.language = "zh";
  // Cut and uncut text are compared below, so a translation that outgrows the balloon field makes
  // this test fail.
  const std::u16string notice =
      fit_utf16_field(localized(state(), texts::kBackgroundNotice), kInfoUnits);
  EXPECT_EQ(notice, utf16_from_utf8("已收起到通知区域，投屏继续。点击托盘图标重新打开，右键可退出。"));
  EXPECT_EQ(tray_tip(state()), u"泽韵台");
}

}  // namespace
}  // namespace zelvane::ui

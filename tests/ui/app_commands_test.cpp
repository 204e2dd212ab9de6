// Commands of the main window, the start and stop of sessions, and the selection.
#include <gtest/gtest.h>

#include "text/hex.h"
#include "ui/fake_ui_port.h"
#include "win/ui/site.h"

namespace zelvane::ui {
namespace {

using testing::AppFixture;
using testing::FakeUiPort;
using testing::receiver_record;

// Fixture for tests that send commands to the app state and then look at the fake UI port and the
// fake platform. Devices, preferences and session events are planted through the AppFixture
// helpers.
class Commands : public AppFixture {
 protected:
  // Discovered devices a..e, shown as cards in that order.
  void five_devices() {
    discover({receiver_record("a", "Alpha", 1), receiver_record("b", "Bravo", 2), receiver_record("c", "Charlie", 3),
              receiver_record("d", "Delta", 4), receiver_record("e", "Echo", 5)});
    // The tick carries the discovered records over into the cards. Tests below click cards by
    // index, 0 for a up to 4 for e, so it has to come first.
    tick();
  }
  // Ids come in start order with repeats kept, so a device started twice would show up twice.
  std::vector<std::string> started_ids() const {
    std::vector<std::string> ids;
    for (const SessionStart& s : platform.starts) ids.push_back(s.device_id);
    return ids;
  }
};

TEST_F(Commands, ConnectStartsTickedDevicesUpToThreeSessions) {
  five_devices();
  state().selected = {"a", "b"};
  on_main_command(state(), kConnectSelected);
  ASSERT_EQ(state().sessions.size(), 2u);
  // Sessions a and b already hold two of the three slots. Of the ticked devices, c takes the last
  // one, and d and e are each refused with a box of their own, hence two equal texts.
  state().selected = {"a", "b", "c", "d", "e"};
  on_main_command(state(), kConnectSelected);
  EXPECT_EQ(started_ids(), (std::vector<std::string>{"a", "b", "c"}));
  const std::string refusal = "Up to three simultaneous devices. Disconnect one first.";
  EXPECT_EQ(ui.box_texts(), (std::vector<std::string>{refusal, refusal}));
  // Five are ticked and three have a session, so two are left to connect. The counts go by session
  // entries, which exist as soon as a session is started.
  EXPECT_EQ(text_of(kConnectSelected), "Connect selected (2)");
  EXPECT_EQ(text_of(kDisconnectSelected), "Disconnect selected (3)");
  // Numbers count up per started session.
  EXPECT_EQ(number_of("a"), 1u);
  EXPECT_EQ(number_of("c"), 3u);
  EXPECT_GT(ui.main_invalidations, 0);
}

TEST_F(Commands, ConnectWithNothingTickedOrEverythingConnected) {
  five_devices();
  on_main_command(state(), kConnectSelected);
  EXPECT_EQ(ui.box_texts(), std::vector<std::string>{"Select devices first."});
  state().selected = {"a"};
  on_main_command(state(), kConnectSelected);
  // The ticked device already has a session, so the second command starts nothing and shows no
  // box. The one box counted below is the earlier "Select devices first."
  on_main_command(state(), kConnectSelected);
  EXPECT_EQ(platform.starts.size(), 1u);
  EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(Commands, ConnectReportsOfflineDevicesAndStartsTheOthers) {
  for (const auto& [language, text] :
       std::vector<std::pair<std::string, std::string>>{{"en", "A selected device is offline. Refresh and retry."},
                                                        {"zh", "所选设备已离线，请刷新后重试。"}}) {
    // Each language needs a fresh app, and the initial preferences are filled in before the
    // commands run.
    restart();
    initial.language = language;
    discover({receiver_record("b", "Bravo")});
    state().selected = {"a", "b"};
    on_main_command(state(), kConnectSelected);
    // The report goes to the status line. Device a is passed over because discovery does not know
    // it, and b behind it still starts.
    EXPECT_EQ(state().status, text);
    EXPECT_EQ(started_ids(), std::vector<std::string>{"b"});
  }
}

TEST_F(Commands, SessionConfigCarriesStoredPinCredentialAndOptions) {
  // Without the colons this is 4 + 60 = 64 hex digits, a complete SHA-256 fingerprint. The stored
  // form may have colons and lower-case letters; the session gets the parsed digest.
  const std::string fingerprint = "AB:CD:" + std::string(60, 'e');
  initial.pins["a"] = fingerprint;
  initial.credentials["a"] = "protected:token-a";
  initial.device_options["a"] = {false, 30};
  initial.credentials["b"] = "garbage";  // cannot be unprotected: the session starts without it
  five_devices();
  state().selected = {"a", "b"};
  on_main_command(state(), kConnectSelected);
  ASSERT_EQ(platform.starts.size(), 2u);
  const SessionConfig& a = platform.starts[0].config;
  EXPECT_EQ(a.device, receiver_record("a", "Alpha", 1));
  EXPECT_EQ(hex_upper(a.pin), "ABCD" + std::string(60, 'E'));
  EXPECT_EQ(a.credential, std::optional<std::string>("token-a"));
  EXPECT_FALSE(a.extend);
  EXPECT_EQ(a.quality, 30);
  const SessionConfig& b = platform.starts[1].config;
  EXPECT_EQ(b.pin, Sha256Digest{});
  EXPECT_EQ(b.credential, std::nullopt);
  // Device b has no stored options, so it gets the defaults: extended screen and quality 60.
  EXPECT_TRUE(b.extend);
  EXPECT_EQ(b.quality, 60);
  EXPECT_TRUE(ui.boxes.empty());
  // The session thread holds the same cancel flag as the entry.
  EXPECT_EQ(platform.starts[0].cancel, state().sessions.at("a").cancel);
  // Starting a session is not yet being connected: the entry is made at once with the flag still
  // false.
  EXPECT_FALSE(state().sessions.at("a").connected);
}

TEST_F(Commands, RefusalsStartNothing) {
  struct Case {
    const char* name;
    std::string pin;
    std::optional<std::string> thread_error;
    std::string box;
  };
  // "ABCD" is too short, and the second pin has 64 characters but ends in G, which is no hex
  // digit. An empty pin is accepted, which is how the last row gets as far as making the thread.
  const std::vector<Case> cases = {
      {"short pin", "ABCD", std::nullopt,
       "Enter the complete 64-character SHA-256 fingerprint shown on your device"},
      {"pin with a stray letter", std::string(63, 'A') + "G", std::nullopt,
       "Enter the complete 64-character SHA-256 fingerprint shown on your device"},
      {"no thread", "", "Could not start the session thread: Resource temporarily unavailable",
       "Could not start the session thread: Resource temporarily unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    platform.thread_error = c.thread_error;
    start_device_session(state(), receiver_record("a", "Alpha"), c.pin);
    // A failed start must leave no entry behind, since an entry takes up one of the three slots.
    EXPECT_TRUE(state().sessions.empty());
    EXPECT_EQ(ui.box_texts(), std::vector<std::string>{c.box});
    // The refusal holds no slot: the next device starts (unless threads still cannot be made).
    start_device_session(state(), receiver_record("b", "Bravo"), "");
    // The thread error still stands for the second device, so that row ends with no session; after
    // a bad pin the next device starts normally.
    EXPECT_EQ(state().sessions.size(), c.thread_error ? 0u : 1u);
  }
}

TEST_F(Commands, DisconnectCancelsAndTheEntryStaysUntilItsEnd) {
  five_devices();
  state().selected = {"a", "b"};
  on_main_command(state(), kConnectSelected);
  state().selected = {"a"};
  on_main_command(state(), kDisconnectSelected);
  // Disconnecting raises the cancel flag of the ticked session and leaves the entry in place. The
  // entry goes when the session's Finished event is handled.
  EXPECT_TRUE(state().sessions.at("a").cancel->load());
  EXPECT_FALSE(state().sessions.at("b").cancel->load());
  on_main_command(state(), kDisconnectSelected);  // again: only the flag again
  EXPECT_EQ(state().sessions.size(), 2u);
  // The menu command reaches every session: b is cancelled here although a is the only one ticked.
  on_main_command(state(), kMenuDisconnect);
  EXPECT_TRUE(state().sessions.at("b").cancel->load());
  EXPECT_EQ(state().sessions.size(), 2u);
  send("a", number_of("a"), event::Finished{"Disconnected"});
  tick();
  EXPECT_FALSE(state().sessions.contains("a"));
  EXPECT_EQ(state().status, "Alpha · Disconnected");
}

TEST_F(Commands, SelectionTextsAndEnabledStates) {
  struct Case {
    std::string language;
    std::set<std::string> selected;
    std::set<std::string> connected;
    std::optional<std::string> focused;
    std::string label, connect, disconnect;
    bool panel, disconnect_enabled, apply;
  };
  // In the second row a, b and c are ticked and a has a session: 3 are selected, 3 - 1 = 2 can
  // connect and 1 can disconnect. The focus is on b, which has no session, so there is nothing to
  // apply. The third row moves the focus to a and the apply button appears. The panel depends on
  // the focus, not on the ticks.
  const std::vector<Case> cases = {
      {"en", {}, {}, std::nullopt, "0 devices selected", "Connect selected (0)", "Disconnect selected (0)", false, false, false},
      {"en", {"a", "b", "c"}, {"a"}, "b", "3 devices selected", "Connect selected (2)", "Disconnect selected (1)", true, true, false},
      {"zh", {"a", "b", "c"}, {"a"}, "a", "已选择 3 台设备", "连接未连接设备（2）", "断开已连接设备（1）", true, true, true},
      {"zh-Hant", {"a"}, {}, "a", "已选择 1 台设备", "连接未连接设备（1）", "断开已连接设备（0）", true, false, false},
      {"en", {"a"}, {}, "a", "1 devices selected", "Connect selected (1)", "Disconnect selected (0)", true, false, false},
      // A focused device whose card is gone, or whose name is empty, disables the panel.
      {"en", {}, {}, "gone", "0 devices selected", "Connect selected (0)", "Disconnect selected (0)", false, false, false},
      {"en", {}, {}, "nameless", "0 devices selected", "Connect selected (0)", "Disconnect selected (0)", false, false, false},
      // A connected device that is not ticked does not count.
      {"en", {"b"}, {"a"}, "a", "1 devices selected", "Connect selected (1)", "Disconnect selected (0)", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + " " + c.label);
    restart();
    initial.language = c.language;
    discover({receiver_record("a", "Alpha"), receiver_record("b", "Bravo"), receiver_record("c", "Charlie"),
              receiver_record("nameless", "")});
    // Sessions are started directly and not through the connect command, so that the ticks of the
    // row can be set independently of them.
    for (const std::string& id : c.connected) start_device_session(state(), receiver_record(id, id), "");
    state().selected = c.selected;
    state().focused = c.focused;
    tick();
    for (int id : {kMirrorScreen, kExtendedScreen, kQualityBox}) EXPECT_EQ(enabled_of(id), c.panel) << id;
    EXPECT_EQ(text_of(kSelectionLabel), c.label);
    EXPECT_EQ(text_of(kConnectSelected), c.connect);
    EXPECT_EQ(text_of(kDisconnectSelected), c.disconnect);
    EXPECT_EQ(enabled_of(kDisconnectSelected), c.disconnect_enabled);
    EXPECT_EQ(enabled_of(kApplyToDevice), c.apply);
    // The apply button is hidden as well as disabled when it has nothing to act on.
    EXPECT_EQ(ui.control_visible(Window::main, kApplyToDevice), c.apply);
  }
}

// The texts the core gives for an unchanged state are the same at every tick, and a new tick
// changes exactly the two that name it. That the real controls then get no WM_SETTEXT is held
// by MainWindow.UnchangedTextsAreNotSetAgain.
TEST_F(Commands, SelectionTextsChangeOnlyWithTheSelection) {
  five_devices();
  // The tick in five_devices has already written the first texts, so this count is the baseline
  // for the comparisons below.
  const auto sets = ui.text_sets.size();
  tick();
  update_selection_ui(state());
  EXPECT_EQ(ui.text_sets.size(), sets);
  state().selected = {"a"};
  update_selection_ui(state());
  EXPECT_EQ(ui.text_sets.size(), sets + 2);  // the label and 101; 113 still reads 0
}

TEST_F(Commands, CardClicksFocusAndToggleOnlyInTheCheckColumn) {
  five_devices();
  initial.device_options["c"] = {false, 85};
  // The state already exists after five_devices, so the option is put into its preferences as well
  // as into the initial ones.
  state().preferences.device_options["c"] = {false, 85};
  on_card_click(state(), 2, false);  // name area: focus only
  EXPECT_EQ(state().focused, std::optional<std::string>("c"));
  EXPECT_TRUE(state().selected.empty());
  EXPECT_EQ(ui.caret, 2);
  EXPECT_FALSE(state().extend);
  EXPECT_EQ(state().quality, 85);
  // The quality box has item 0 for 30, item 1 for 60 and item 2 for 85.
  EXPECT_EQ(ui.combo_selection(Window::main, kQualityBox), 2);
  EXPECT_TRUE(enabled_of(kMirrorScreen));

  // A click in the check column moves the focus too, so the panel now shows the options of b and
  // no longer those of c.
  on_card_click(state(), 1, true);
  EXPECT_EQ(state().selected, std::set<std::string>{"b"});
  EXPECT_EQ(ui.list_selection, std::set<int>{1});
  EXPECT_TRUE(state().extend);  // b has no options: the defaults
  EXPECT_EQ(ui.combo_selection(Window::main, kQualityBox), 1);
  on_card_click(state(), 1, true);
  EXPECT_TRUE(state().selected.empty());
  EXPECT_TRUE(ui.list_selection.empty());
  EXPECT_EQ(text_of(kSelectionLabel), "0 devices selected");

  const auto before = ui.main_invalidations;
  // Five cards have the indexes 0 to 4, so 5 is out of range: focus stays on b and nothing is
  // repainted.
  on_card_click(state(), 5, true);  // beyond the last card
  EXPECT_EQ(state().focused, std::optional<std::string>("b"));
  EXPECT_EQ(ui.main_invalidations, before);
}

TEST_F(Commands, CardClicksDoNotScrollTheList) {
  five_devices();  // three cards seen whole, the fourth cut off by the list's bottom edge
  ASSERT_EQ(ui.top_index, 0);
  on_card_click(state(), 3, true);
  EXPECT_EQ(state().selected, std::set<std::string>{"d"});
  EXPECT_EQ(ui.list_selection, std::set<int>{3});
  EXPECT_EQ(ui.top_index, 0) << "the ticked card was scrolled into view";
  // A click on the name area moves the focus to e and leaves the tick of d alone, which the
  // toggles below rely on.
  on_card_click(state(), 4, false);
  EXPECT_EQ(state().focused, std::optional<std::string>("e"));
  EXPECT_EQ(ui.top_index, 0) << "the focused card was scrolled into view";
  // The second click of a double-click lands on the same card and takes its tick off again.
  on_card_click(state(), 3, true);
  on_card_click(state(), 3, true);
  // The tick of d was on before the double-click, so two toggles bring it back on.
  EXPECT_EQ(state().selected, std::set<std::string>{"d"});
  EXPECT_EQ(ui.top_index, 0);
}

TEST_F(Commands, KeyboardSelectionFollowsTheCaret) {
  five_devices();
  // With the keyboard the list box changes first and the handler copies its caret and selection
  // into the state, the reverse of a card click. The test therefore sets the fake control before
  // calling the handler.
  ui.caret = 3;
  ui.list_selection = {3};
  on_list_selection_change(state());
  EXPECT_EQ(state().focused, std::optional<std::string>("d"));
  EXPECT_EQ(state().selected, std::set<std::string>{"d"});
  ui.list_selection.clear();
  on_list_selection_change(state());
  EXPECT_TRUE(state().selected.empty());
  // A caret of -1 means the list has no current item; the last focus is kept instead of being
  // cleared.
  ui.caret = -1;
  on_list_selection_change(state());
  EXPECT_EQ(state().focused, std::optional<std::string>("d"));
}

TEST_F(Commands, ClearSelectionForgetsFocusAndTicks) {
  five_devices();
  on_card_click(state(), 0, true);
  on_card_click(state(), 4, true);
  // Focus was on e and both a and e were ticked. Clearing drops both kinds of selection, and
  // without a focus the device panel is disabled.
  on_main_command(state(), kClearSelection);
  EXPECT_FALSE(state().focused.has_value());
  EXPECT_TRUE(state().selected.empty());
  EXPECT_TRUE(ui.list_selection.empty());
  EXPECT_FALSE(enabled_of(kMirrorScreen));
}

TEST_F(Commands, ListClickDecision) {
  struct Case {
    std::uint32_t item_from_point;
    int x;
    std::int32_t check_column;
    std::optional<ListClick> click;
  };
  // The high word of the first value is the list box's "outside" mark and the low word is the
  // item, so 0x00010004 is item 4 hit from outside and gives no click. The check column runs up to
  // but not including its width: x = 55 of 56 ticks, x = 56 does not. A negative x still counts as
  // the column.
  const Case cases[] = {
      {2, 10, 56, ListClick{2, true}},
      {2, 55, 56, ListClick{2, true}},
      {2, 56, 56, ListClick{2, false}},
      {0, 83, 84, ListClick{0, true}},
      {0, 84, 84, ListClick{0, false}},
      {1, -5, 56, ListClick{1, true}},
      {0x00010004, 10, 56, std::nullopt},  // outside the client area
      // Below the last card the list box reports the nearest item, inside the client area.
      {4, 300, 56, ListClick{4, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list_click(c.item_from_point, c.x, c.check_column), c.click)
        << c.item_from_point << " " << c.x << " " << c.check_column;
  }
}

TEST_F(Commands, DroppedChangeOfAControlIsPutBack) {
  // What a combo box or the check box shows after it changed itself under a running handler's
  // box, and the change was dropped.
  struct Case {
    const char* name;
    Window window;
    int id;
    int code;
    std::optional<int> combo;      // the box's item afterwards; none: not touched
    std::optional<bool> checked;   // the check box afterwards
  };
  // An empty expectation means the control keeps what the user picked. Window, id and notification
  // code must all fit before anything is put back: the settings box's id in the main window is
  // left alone, and so is notification 3 of the right box.
  const Case cases[] = {
      {"settings language box", Window::settings, kSettingsLanguageBox, kComboSelectionChange, 2, {}},
      {"main language box", Window::main, kMainLanguageBox, kComboSelectionChange, 2, {}},
      {"quality box", Window::main, kQualityBox, kComboSelectionChange, 2, {}},
      {"don't remind me again", Window::settings, kDontRemind, kButtonClicked, {}, false},
      {"another notification of a box", Window::settings, kSettingsLanguageBox, 3, {}, {}},
      {"the other window's language id", Window::main, kSettingsLanguageBox, kComboSelectionChange, {}, {}},
      {"a button", Window::main, kConnectSelected, kButtonClicked, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    initial.language = "en";
    // Quality 85 is item 2 of its box, and "en" is item 2 of both language boxes. The controls are
    // set to item 1 below, so a 2 afterwards proves that the value came from the state.
    state().quality = 85;
    ui.combo[{c.window, c.id}] = 1;  // 简体中文, or Balanced: what the user picked
    ui.checked[{c.window, c.id}] = true;
    on_dropped_command(state(), c.window, c.id, c.code);
    const FakeUiPort::Key key{c.window, c.id};
    EXPECT_EQ(ui.combo[key], c.combo.value_or(1));
    EXPECT_EQ(ui.checked[key], c.checked.value_or(true));
    // Putting the display back must not act like a new choice: no preference changes, nothing is
    // saved and no language is applied.
    EXPECT_EQ(state().preferences.language, "en");
    EXPECT_FALSE(state().preferences.install_hidden);
    EXPECT_EQ(platform.saves, 0);
    EXPECT_EQ(ui.language_applications, 0);
  }
}

TEST_F(Commands, DeviceOptionsAreSavedForTheFocusedDevice) {
  five_devices();
  on_main_command(state(), kMirrorScreen);  // nothing focused: nothing saved
  EXPECT_TRUE(platform.stored().device_options.empty());
  on_card_click(state(), 0, false);
  on_main_command(state(), kMirrorScreen);
  // The options of a start from the defaults, so changing the screen mode stores quality 60 along
  // with it.
  EXPECT_EQ(platform.stored().device_options.at("a"), (DeviceOptions{false, 60}));
  // Items 0, 1 and 2 stand for 30, 60 and 85. An index outside them, such as -1 for no selection
  // or 7, gives 60.
  for (const auto& [item, quality] : std::vector<std::pair<int, int>>{{0, 30}, {2, 85}, {1, 60}, {-1, 60}, {7, 60}}) {
    ui.combo[{Window::main, kQualityBox}] = item;
    on_quality_change(state());
    // The value is read back from the stored preferences, so each change has to be saved right
    // away.
    EXPECT_EQ(platform.stored().device_options.at("a").quality, quality) << item;
  }
  on_main_command(state(), kExtendedScreen);
  EXPECT_EQ(platform.stored().device_options.at("a"), (DeviceOptions{true, 60}));
}

TEST_F(Commands, UnusualStoredQualityShowsTheMiddleItemAndStaysStored) {
  initial.device_options["a"] = {true, 45};
  five_devices();
  on_card_click(state(), 0, false);
  // 45 matches none of the three items, so the box shows the middle one. That is display only: the
  // mode change below must save 45 again, not the 60 that the box stands for.
  EXPECT_EQ(ui.combo_selection(Window::main, kQualityBox), 1);
  on_main_command(state(), kMirrorScreen);
  EXPECT_EQ(platform.stored().device_options.at("a"), (DeviceOptions{false, 45}));
}

TEST_F(Commands, ApplyToDeviceAsksThenReconnectsWithTheSavedOptions) {
  five_devices();
  on_card_click(state(), 0, true);
  on_main_command(state(), kConnectSelected);
  // The number of the first session is kept to address its Finished event and to tell the second
  // session from it.
  const auto first = number_of("a");
  on_main_command(state(), kMirrorScreen);

  // Answering no must leave everything as it was: the session is not cancelled and no reconnect is
  // noted.
  ui.confirm_answers = {false};
  on_main_command(state(), kApplyToDevice);
  EXPECT_FALSE(state().sessions.at("a").cancel->load());
  EXPECT_TRUE(state().pending_reconnect.empty());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Reconnect only this device to apply settings. Other sessions keep streaming.");
  EXPECT_TRUE(ui.boxes[0].question);

  ui.confirm_answers = {true};
  on_main_command(state(), kApplyToDevice);
  // Saying yes only cancels the session at first. The reconnect waits until that session reports
  // its end, so a device does not have two sessions at once.
  EXPECT_TRUE(state().sessions.at("a").cancel->load());
  discover({});  // discovery lost the device meanwhile: its last record is used
  send("a", first, event::Finished{"Disconnected"});
  tick();
  ASSERT_TRUE(state().sessions.contains("a"));
  EXPECT_GT(number_of("a"), first);
  ASSERT_EQ(platform.starts.size(), 2u);
  // The new session picks up the mirror mode that was saved while the old one was still running
  // with its own config.
  EXPECT_FALSE(platform.starts[1].config.extend);
  EXPECT_EQ(platform.starts[1].config.device, receiver_record("a", "Alpha", 1));
  // No "Alpha · Disconnected" is left in the status line here, unlike after a plain disconnect,
  // because the session was replaced.
  EXPECT_EQ(state().status, "");
}

TEST_F(Commands, ApplyToDeviceWithoutASessionAsksNothing) {
  five_devices();
  // Device a has the focus but no session. There is nothing to reconnect, so the command ends
  // before the question.
  on_card_click(state(), 0, false);
  on_main_command(state(), kApplyToDevice);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(Commands, DisconnectCallsAPendingReconnectOff) {
  five_devices();
  on_card_click(state(), 0, true);
  on_main_command(state(), kConnectSelected);
  ui.confirm_answers = {true};
  on_main_command(state(), kApplyToDevice);
  // The click above also ticked a, so this command applies to it. The session was already
  // cancelled by the apply; what changes now is that its end must not start a new one.
  on_main_command(state(), kDisconnectSelected);
  EXPECT_TRUE(state().pending_reconnect.empty());
  send("a", number_of("a"), event::Finished{"Disconnected"});
  tick();
  EXPECT_TRUE(state().sessions.empty());
  // The single start is the original one, so the Finished event led to no reconnect.
  EXPECT_EQ(platform.starts.size(), 1u);
  EXPECT_EQ(state().status, "Alpha · Disconnected");
}

TEST_F(Commands, QuitAsksOnlyWithSessions) {
  // Without sessions there is nothing to lose, so the window's end is posted without a question.
  on_main_command(state(), kMenuQuit);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(ui.destroy_main_posts, 1);

  five_devices();
  state().selected = {"a"};
  on_main_command(state(), kConnectSelected);
  ui.confirm_answers = {false};
  on_main_command(state(), kMenuQuit);
  // After a "no" the count stays at 1 from the first quit; the "yes" below brings it to 2.
  EXPECT_EQ(ui.destroy_main_posts, 1);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Quit and disconnect the current session?");
  ui.confirm_answers = {true};
  on_main_command(state(), kMenuQuit);
  EXPECT_EQ(ui.destroy_main_posts, 2);
}

TEST_F(Commands, HelpBoxesAndTheDownloadsLink) {
  initial.language = "zh-Hant";
  on_main_command(state(), kConnectionHelp);
  on_main_command(state(), kMenuPinHelp);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_NE(ui.boxes[0].text.find("2. 安卓使用最新版 澤韻臺；"), std::string::npos);
  EXPECT_EQ(ui.boxes[0].caption, "澤韻臺");
  EXPECT_EQ(ui.boxes[1].text, "在任务栏右键点击 Zelvane 图标，选择“固定到任务栏”。");

  // Without sessions the downloads link opens the install page; with one, the web page.
  on_main_command(state(), kDownloadsLink);
  // The first click opens the install page, records that it was seen and disables the main window
  // behind it.
  EXPECT_TRUE(state().install_page);
  EXPECT_TRUE(platform.stored().install_seen);
  EXPECT_FALSE(ui.main_enabled);
  on_main_command(state(), kDownloadsLink);
  // The page is already open, so the second click brings it to the front instead of creating
  // another window.
  EXPECT_EQ(ui.settings_creations, 1);
  EXPECT_EQ(ui.calls.back(), "foreground settings");
  start_device_session(state(), receiver_record("a", "Alpha"), "");
  on_main_command(state(), kDownloadsLink);
  EXPECT_EQ(ui.opened, std::vector<std::string>{download_page_url()});
}

TEST_F(Commands, SettingsCommandsShowBothWindows) {
  // The fake reports an existing settings window, so it is shown rather than created. The main
  // window is raised first and settings last, which leaves settings in front.
  ui.settings_exists = true;
  on_main_command(state(), kSettingsButton);
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"show main restore", "foreground main", "show settings show",
                                                "foreground settings", "foreground settings"}));
  EXPECT_EQ(ui.settings_creations, 0);
  ui.calls.clear();
  ui.settings_exists = false;
  on_main_command(state(), kChooseLanguage);
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"show main restore", "foreground main"}));
  // With no settings window there is one creation and no show call. The install page flag stays
  // off, since this way in leads to the normal settings.
  EXPECT_EQ(ui.settings_creations, 1);
  EXPECT_FALSE(state().install_page);
}

TEST_F(Commands, RefreshRestartsDiscoveryAndKeepsSessions) {
  start_initial_discovery(state());
  five_devices();
  state().selected = {"a"};
  on_main_command(state(), kConnectSelected);
  // Refreshing starts a second discovery, so the first engine is kept here to check that it was
  // shut down exactly once.
  auto first = platform.engine;
  on_main_command(state(), kRefreshDevices);
  EXPECT_EQ(first->shutdowns, 1);
  EXPECT_EQ(platform.discovery_starts, 2);
  EXPECT_EQ(state().status, "Refreshing devices. Existing sessions keep streaming.");
  {
    // The receiver list is read under its mutex, the lock that guards it against discovery.
    std::lock_guard lock(state().receivers->mutex);
    EXPECT_TRUE(state().receivers->list.empty());
  }
  tick();
  // Devices b to e have left with the emptied list. Card a stays because its session is still
  // running, so it can still be ticked and disconnected.
  ASSERT_EQ(state().devices.size(), 1u);  // the device with a session keeps its card
  EXPECT_EQ(state().devices[0].id, "a");
  EXPECT_FALSE(state().sessions.at("a").cancel->load());
}

TEST_F(Commands, LanguageChoiceOfEitherBox) {
  struct Case {
    Window window;
    int item;
    std::string language;
  };
  // Both boxes use the same order: 0 is the empty choice, 1 zh, 2 en and 3 zh-Hant. An index
  // outside the list, such as -1 or 9, is stored as the empty choice too.
  const Case cases[] = {{Window::main, 1, "zh"},         {Window::main, 2, "en"},
                        {Window::settings, 3, "zh-Hant"}, {Window::settings, 0, ""},
                        {Window::main, -1, ""},           {Window::main, 9, ""}};
  for (const Case& c : cases) {
    ui.combo[{c.window, c.window == Window::main ? kMainLanguageBox : kSettingsLanguageBox}] = c.item;
    const int applied = ui.language_applications;
    on_language_change(state(), c.window);
    EXPECT_EQ(platform.stored().language, c.language) << c.item;
    // The language is applied at every change notification, even in the last rows, where the
    // stored value is already empty.
    EXPECT_EQ(ui.language_applications, applied + 1);
  }
  ui.combo[{Window::main, kMainLanguageBox}] = 1;
  on_language_change(state(), Window::main);
  // The label is already Chinese without a tick in between, so the handler itself refreshes the
  // texts.
  EXPECT_EQ(text_of(kSelectionLabel), "已选择 0 台设备");
}

}  // namespace
}  // namespace zelvane::ui

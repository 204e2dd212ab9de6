// The timer tick: session events, the device list, the install reminder, the downloads link and
// the network watch.
#include <gtest/gtest.h>

#include "ui/fake_ui_port.h"

namespace zelvane::ui {
namespace {

using testing::AppFixture;
using testing::receiver_record;
using testing::report;

class Tick : public AppFixture {
 protected:
  // One discovered device with a running session, as after Connect.
  std::uint64_t start_kitchen() {
    discover({receiver_record("dev-k", "Kitchen iPad")});
    start_device_session(state(), receiver_record("dev-k", "Kitchen iPad"), "");
    return number_of("dev-k");
  }
};

TEST_F(Tick, EventsOfOneSessionApplyInOrderWithinOneTick) {
  const auto n = start_kitchen();
  send("dev-k", n, event::Status{"Connecting securely…"});
  send("dev-k", n, event::Connected{1920, 1080, 60});
  send("dev-k", n, event::Finished{"Disconnected"});
  tick();
  EXPECT_TRUE(state().sessions.empty());
  EXPECT_EQ(state().status, "Kitchen iPad · Disconnected");
  EXPECT_TRUE(platform.stored().install_connected);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_GT(ui.main_invalidations, 0);
}

TEST_F(Tick, EventsOfAnotherSessionNumberOrAnUnknownDeviceChangeNothing) {
  const auto n = start_kitchen();
  tick();
  const int saves = platform.saves;
  const int invalidations = ui.main_invalidations;
  for (const TaggedEvent& e : {TaggedEvent{"dev-k", n - 1, event::Finished{"Disconnected"}},
                               TaggedEvent{"dev-k", n + 1, event::Connected{}},
                               TaggedEvent{"dev-x", n, event::Failed{report("boom")}},
                               TaggedEvent{"dev-k", n - 1, event::Paired{"dev-k", std::string(64, 'A'), "c"}}}) {
    state().ui_sender.send(e);
  }
  tick();
  ASSERT_TRUE(state().sessions.contains("dev-k"));
  EXPECT_FALSE(state().sessions.at("dev-k").connected);
  EXPECT_EQ(state().status, "");
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(state().preferences.pins.empty());
  EXPECT_EQ(platform.saves, saves);
  EXPECT_EQ(ui.main_invalidations, invalidations);  // dropped events do not repaint
}

TEST_F(Tick, FailedShowsTheReportInTheChosenLanguage) {
  struct Case {
    std::string language;
    LangId system;
    std::string status;
    std::string box;
  };
  // The report's Chinese text is shown as it is: its product name is not replaced.
  const std::vector<Case> cases = {
      {"en", kLangIdChinesePrc, "Kitchen iPad: Could not connect", "Kitchen iPad\nCould not connect\n\ndetails: cause"},
      {"", kLangIdEnglishUs, "Kitchen iPad: Could not connect", "Kitchen iPad\nCould not connect\n\ndetails: cause"},
      {"zh", kLangIdEnglishUs, "Kitchen iPad: 泽韵台无法连接", "Kitchen iPad\n泽韵台无法连接\n\ndetails: cause"},
      {"zh-Hant", kLangIdEnglishUs, "Kitchen iPad: 泽韵台无法连接", "Kitchen iPad\n泽韵台无法连接\n\ndetails: cause"},
      {"", kLangIdChineseTaiwan, "Kitchen iPad: 泽韵台无法连接", "Kitchen iPad\n泽韵台无法连接\n\ndetails: cause"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + " " + std::to_string(c.system));
    restart();
    platform.system = c.system;
    initial.language = c.language;
    const auto n = start_kitchen();
    send("dev-k", n, event::Failed{report("Could not connect", "泽韵台无法连接")});
    tick();
    EXPECT_TRUE(state().sessions.empty());
    EXPECT_EQ(state().status, c.status);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, c.box);
    EXPECT_EQ(ui.boxes[0].caption, std::string(zelvane::product_name(c.language, c.system)));
    EXPECT_EQ(platform.discovery_starts, 0);
    // The failed device keeps its card while discovery lists it.
    ASSERT_EQ(state().devices.size(), 1u);
  }
}

TEST_F(Tick, FailedWithRefreshRestartsDiscoveryAfterTheBox) {
  start_initial_discovery(state());
  auto first = platform.engine;
  const auto n = start_kitchen();
  bool discovery_restarted_before_box = false;
  ui.on_info_box = [&] { discovery_restarted_before_box = platform.discovery_starts > 1; };
  send("dev-k", n, event::Failed{report("Receiver unreachable", "无法访问", true)});
  tick();
  EXPECT_FALSE(discovery_restarted_before_box);
  EXPECT_EQ(platform.discovery_starts, 2);
  EXPECT_EQ(first->shutdowns, 1);
  EXPECT_EQ(state().status, "Refreshing devices. Existing sessions keep streaming.");
  ASSERT_EQ(ui.boxes.size(), 1u);
}

TEST_F(Tick, FinalEventOfAPendingReconnectStartsTheDeviceAgainSilently) {
  for (bool still_listed : {true, false}) {
    SCOPED_TRACE(still_listed);
    restart();
    initial.device_options["dev-k"] = {false, 85};
    initial.pins["dev-k"] = std::string(64, 'B');
    const auto first = start_kitchen();
    state().pending_reconnect.insert("dev-k");
    // The device moved to another address meanwhile, or discovery lost it.
    discover({});
    if (still_listed) discover({receiver_record("dev-k", "Kitchen iPad", 77)});
    send("dev-k", first, event::Failed{report("Connection lost", "连接中断", true)});
    tick();
    ASSERT_TRUE(state().sessions.contains("dev-k"));
    EXPECT_GT(number_of("dev-k"), first);
    EXPECT_TRUE(state().pending_reconnect.empty());
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(state().status, "");
    EXPECT_EQ(platform.discovery_starts, 0);  // refresh is not honoured either
    ASSERT_EQ(platform.starts.size(), 2u);
    const SessionConfig& config = platform.starts[1].config;
    EXPECT_EQ(config.device.address.ip, IpAddress::v4(192, 168, 1, still_listed ? 77 : 20));
    EXPECT_FALSE(config.extend);
    EXPECT_EQ(config.quality, 85);
    Sha256Digest stored_pin;
    stored_pin.fill(0xBB);
    EXPECT_EQ(config.pin, stored_pin);
    EXPECT_EQ(platform.starts[1].number, number_of("dev-k"));
  }
}

TEST_F(Tick, PairedStoresPinAndProtectedCredentialUnlessProtectionFails) {
  for (bool protect_fails : {false, true}) {
    SCOPED_TRACE(protect_fails);
    restart();
    platform.protect_fails = protect_fails;
    initial.pins["dev-k"] = std::string(64, '0');  // an older pin is replaced
    const auto n = start_kitchen();
    const std::string fingerprint(64, 'F');
    send("dev-k", n, event::Paired{"dev-k", fingerprint, "s3cret"});
    tick();
    EXPECT_TRUE(ui.boxes.empty());
    if (protect_fails) {
      EXPECT_EQ(state().preferences.pins.at("dev-k"), std::string(64, '0'));
      EXPECT_TRUE(state().preferences.credentials.empty());
      EXPECT_EQ(platform.saves, 0);
    } else {
      const Preferences stored = platform.stored();
      EXPECT_EQ(stored.pins.at("dev-k"), fingerprint);
      EXPECT_EQ(stored.credentials.at("dev-k"), "protected:s3cret");
    }
  }
}

TEST_F(Tick, DeviceListKeepsDevicesWithSessionsAndSortsByNameThenIdBytes) {
  discover({receiver_record("d3", "a"), receiver_record("d1", "ab"), receiver_record("d2", "B"),
            receiver_record("d0", "a"), receiver_record("d4", "Ä"), receiver_record("d5", "")});
  DeviceRecord typed{"manual:192.168.1.9:9014", "192.168.1.9:9014", "Receiver", "",
                     SocketAddress{IpAddress::v4(192, 168, 1, 9), 9014, 0}};
  start_device_session(state(), typed, "");
  tick();
  std::vector<std::string> order;
  for (const DeviceRecord& r : state().devices) order.push_back(r.id);
  EXPECT_EQ(order, (std::vector<std::string>{"d5", "manual:192.168.1.9:9014", "d2", "d0", "d3", "d1", "d4"}));
  ASSERT_EQ(ui.list.size(), 7u);
  EXPECT_EQ(ui.list[1].name, "192.168.1.9:9014");
  EXPECT_EQ(ui.control_visible(Window::main, kDeviceList), true);

  // The typed device's card goes at the tick that handles its session's end.
  send(typed.id, number_of(typed.id), event::Finished{"Disconnected"});
  tick();
  EXPECT_EQ(state().devices.size(), 6u);
  EXPECT_EQ(ui.list.size(), 6u);
}

TEST_F(Tick, SortIsStableForEqualRecords) {
  // Records alike in name and id keep the order they came in. Few elements would not show an
  // unstable sort (small ranges are sorted by insertion), so there are many, in three interleaved
  // groups; the last octet of each address tells its place in the input.
  std::vector<DeviceRecord> records;
  for (int i = 0; i < 120; ++i) {
    const char* name = i % 3 == 0 ? "Same" : i % 3 == 1 ? "Also same" : "Same";
    const char* id = i % 3 == 2 ? "a" : "x";
    records.push_back(receiver_record(id, name, static_cast<std::uint8_t>(i + 1)));
  }
  records.push_back(receiver_record("a", "Same", 200));
  sort_devices(records);
  ASSERT_EQ(records.size(), 121u);
  const auto octet = [](const DeviceRecord& r) { return r.address.to_string(); };
  for (std::size_t i = 1; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(device_order(records[i], records[i - 1])) << "out of order";
    if (!device_order(records[i - 1], records[i])) {
      // Equal keys: the input order, by the address's last octet.
      EXPECT_LT(records[i - 1].address.ip.bytes[3], records[i].address.ip.bytes[3])
          << octet(records[i - 1]) << " before " << octet(records[i]);
    }
  }
  EXPECT_EQ(records[0].name, "Also same");
  EXPECT_EQ(records[40].id, "a");
  EXPECT_EQ(records[80].id, "a");
  EXPECT_EQ(records[80].address.ip, IpAddress::v4(192, 168, 1, 200));
  EXPECT_EQ(records[81].id, "x");
}

TEST_F(Tick, RefillHappensOnlyOnChangeAndKeepsTicks) {
  state().selected = {"d2", "gone"};
  discover({receiver_record("d1", "One"), receiver_record("d2", "Two")});
  tick();
  tick();
  ASSERT_EQ(ui.refills.size(), 1u);  // an unchanged list is not refilled
  EXPECT_EQ(ui.refills[0], (std::vector<ListItem>{{"One", false}, {"Two", true}}));
  // A card that comes back is ticked again.
  discover({receiver_record("d1", "One"), receiver_record("d2", "Two"), receiver_record("gone", "Back")});
  tick();
  ASSERT_EQ(ui.refills.size(), 2u);
  EXPECT_EQ(ui.refills[1], (std::vector<ListItem>{{"Back", true}, {"One", false}, {"Two", true}}));
  EXPECT_EQ(ui.list_selection, (std::set<int>{0, 2}));
}

TEST_F(Tick, RefillPutsBackWhereTheListWasScrolled) {
  // Ten cards d0..d9, of which the last is ticked; three are seen whole.
  std::vector<DeviceRecord> records;
  for (int i = 0; i < 10; ++i) records.push_back(receiver_record("d" + std::to_string(i), "Device " + std::to_string(i)));
  state().selected = {"d9"};
  discover(records);
  tick();
  EXPECT_EQ(ui.top_index, 0) << "the first fill starts at the top, not at the ticked card";

  // Scrolled down to the fourth card: a receiver that arrives, one that sorts first, and one
  // that goes all leave the view at the fourth card.
  ui.top_index = 3;
  records.push_back(receiver_record("late", "Zulu"));
  discover(records);
  tick();
  EXPECT_EQ(ui.top_index, 3);
  records.push_back(receiver_record("early", "Alpha"));
  discover(records);
  tick();
  EXPECT_EQ(ui.top_index, 3);
  records.erase(records.begin());
  discover(records);
  tick();
  EXPECT_EQ(ui.top_index, 3);
  EXPECT_EQ(ui.refills.size(), 4u);

  // Scrolled past what is left: the last card.
  ui.top_index = 9;
  discover({records[0], records[1]});
  tick();
  EXPECT_EQ(ui.top_index_sets.back(), 1);
}

TEST(KeptTopIndex, WithinTheNewCount) {
  struct Case {
    int top;
    std::size_t count;
    int kept;
  };
  const Case cases[] = {{0, 10, 0}, {5, 10, 5}, {9, 10, 9}, {10, 10, 9}, {37, 3, 2},
                        {4, 0, 0},  {-1, 5, 0}, {0, 0, 0},  {3, 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(kept_top_index(c.top, c.count), c.kept) << c.top << " of " << c.count;
}

TEST_F(Tick, EmptyListHidesTheListBox) {
  tick();
  EXPECT_FALSE(ui.control_visible(Window::main, kDeviceList));
  EXPECT_EQ(ui.main_invalidations, 0);
  discover({receiver_record("d1", "One")});
  tick();
  EXPECT_TRUE(ui.control_visible(Window::main, kDeviceList));
  EXPECT_EQ(ui.main_invalidations, 1);
  EXPECT_EQ(ui.list_invalidations, 1);
}

TEST_F(Tick, InstallReminderOpensOnlyForANewUserWithTheMainWindowShown) {
  struct Case {
    const char* name;
    bool main_visible, seen, hidden, connected, session, settings_open;
    bool opens;
  };
  const Case cases[] = {
      {"new user", true, false, false, false, false, false, true},
      {"hidden in the tray", false, false, false, false, false, false, false},
      {"already seen", true, true, false, false, false, false, false},
      {"asked not to remind", true, false, true, false, false, false, false},
      {"has streamed", true, false, false, true, false, false, false},
      {"session running", true, false, false, false, true, false, false},
      {"settings open", true, false, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    ui.main_visible = c.main_visible;
    ui.settings_exists = c.settings_open;
    initial.install_seen = c.seen;
    initial.install_hidden = c.hidden;
    initial.install_connected = c.connected;
    if (c.session) start_device_session(state(), receiver_record("d", "D"), "");
    tick();
    EXPECT_EQ(ui.settings_creations, c.opens ? 1 : 0);
    EXPECT_EQ(state().install_page, c.opens);
    EXPECT_EQ(platform.stored().install_seen, c.opens);
    EXPECT_EQ(!ui.main_enabled, c.opens);
  }
}

TEST_F(Tick, InstallReminderThatCannotOpenIsNotRetriedInTheSameRun) {
  initial.install_seen = false;
  ui.create_settings_error = "Cannot create window (0x80070008)";
  tick();
  tick();
  tick();
  EXPECT_EQ(ui.settings_creations, 1);
  EXPECT_EQ(ui.box_texts(), std::vector<std::string>{"Cannot create window (0x80070008)"});
  EXPECT_FALSE(state().install_page);
  EXPECT_FALSE(state().preferences.install_seen);
  EXPECT_TRUE(ui.main_enabled);
}

TEST_F(Tick, DownloadsLinkFollowsTheFlagsAndIsOnlyShownOnChange) {
  struct Case {
    bool hidden, connected, visible_before;
    bool visible_after;
    bool call;
  };
  const Case cases[] = {
      {false, false, false, true, true},
      {false, false, true, true, false},
      {true, false, true, false, true},
      {false, true, true, false, true},
      {true, true, false, false, false},
  };
  const auto shows_of_109 = [this] {
    return std::count(ui.calls.begin(), ui.calls.end(), "show control 109 show") +
           std::count(ui.calls.begin(), ui.calls.end(), "show control 109 hide");
  };
  for (const Case& c : cases) {
    restart();
    ui.visible[{Window::main, kDownloadsLink}] = c.visible_before;
    initial.install_hidden = c.hidden;
    initial.install_connected = c.connected;
    tick();
    EXPECT_EQ(ui.control_visible(Window::main, kDownloadsLink), c.visible_after);
    EXPECT_EQ(shows_of_109() > 0, c.call);
  }
  // No control 109: nothing is asked of it.
  restart();
  ui.all_controls = false;
  tick();
  EXPECT_EQ(shows_of_109(), 0);
}

TEST_F(Tick, InterfaceChangeRestartsDiscoveryEveryTwoSecondsAtMost) {
  start_initial_discovery(state());
  ASSERT_EQ(platform.discovery_starts, 1);
  platform.snapshots = {std::vector<std::string>{"eth0:2:192.168.1.5"},
                        std::nullopt,  // a failed snapshot is skipped
                        std::vector<std::string>{"eth0:2:192.168.1.5"},
                        std::vector<std::string>{"wlan0:3:10.0.0.4"}};
  tick();  // the first snapshot is only stored
  EXPECT_EQ(platform.snapshot_calls, 1);
  platform.now += std::chrono::milliseconds(1999);
  tick();
  EXPECT_EQ(platform.snapshot_calls, 1);
  for (int i = 0; i < 3; ++i) {
    platform.now += std::chrono::seconds(2);
    tick();
  }
  EXPECT_EQ(platform.snapshot_calls, 4);
  EXPECT_EQ(platform.discovery_starts, 2);
  EXPECT_EQ(state().status, "Refreshing devices. Existing sessions keep streaming.");
}

TEST_F(Tick, KnownReceiversAreReverifiedEveryFifteenSeconds) {
  start_initial_discovery(state());
  discover({receiver_record("d1", "One"), {"manual:x", "x", "Receiver", "", {}}});
  auto engine = platform.engine;
  platform.now += std::chrono::seconds(14);
  tick();
  EXPECT_TRUE(engine->verified.empty());
  platform.now += std::chrono::seconds(1);
  tick();
  EXPECT_EQ(engine->verified, std::vector<std::string>{"One._dravilen-secure._tcp.local."});
  platform.now += std::chrono::seconds(1);
  tick();
  EXPECT_EQ(engine->verified.size(), 1u);
}

TEST_F(Tick, DiscoveryThatCannotStartLeavesAStatusText) {
  platform.discovery_error = "bind failed";
  start_initial_discovery(state());
  EXPECT_FALSE(state().discovery.has_value());
  EXPECT_EQ(state().status, "Discovery unavailable. You can connect using a local IP address.");
  refresh_devices(state());
  EXPECT_EQ(state().status, "Discovery: bind failed");
}

}  // namespace
}  // namespace zelvane::ui

// The settings and install window: opening it, the manual connection, forgetting trust, the
// links and the reminder switch.
#include <gtest/gtest.h>

#include "ui/fake_ui_port.h"
#include "win/ui/site.h"

namespace zelvane::ui {
namespace {

using testing::AppFixture;
using testing::receiver_record;

class Settings : public AppFixture {
 protected:
  void type_address(const std::string& text) {
    ui.settings_exists = true;
    ui.texts[{Window::settings, kAddressEdit}] = text;
  }
};

TEST_F(Settings, TypedAddressesThatAreAccepted) {
  const std::pair<std::string, std::string> cases[] = {
      {" 192.168.1.10:9014 ", "192.168.1.10:9014"},
      {"\t10.0.0.7:1\r\n", "10.0.0.7:1"},
      {"[fe80::1]:9014", "[fe80::1]:9014"},
      {"[::1]:9014", "[::1]:9014"},
      {"[FD00:0:0::5]:9014", "[fd00::5]:9014"},  // the standard form, not the typed one
      {"127.0.0.1:65535", "127.0.0.1:65535"},
      // A Chinese input method types U+3000; a pasted address may carry U+00A0 or other spaces.
      {"\u3000192.168.1.10:9014\u00A0", "192.168.1.10:9014"},
      {"\u3000\u3000 192.168.1.10:9014 \u00A0\u3000", "192.168.1.10:9014"},
      {"\u2003\u202F\u205F\u1680\xC2\x85" "192.168.1.10:9014\u2028\u2029\u200A\u2000\v", "192.168.1.10:9014"},
  };
  for (const auto& [typed, address] : cases) {
    SCOPED_TRACE(typed);
    auto record = manual_device(typed);
    ASSERT_TRUE(record) << record.error().chain_text();
    EXPECT_EQ(record->id, "manual:" + address);
    EXPECT_EQ(record->name, address);
    EXPECT_EQ(record->kind, "Receiver");
    EXPECT_EQ(record->fullname, "");
    EXPECT_EQ(record->address.to_string(), address);
  }
}

TEST_F(Settings, RefusedAddressesShowOneMessageAndKeepTheWindowOpen) {
  for (const std::string typed : {"192.168.1.10", "receiver.local:9014", "8.8.8.8:9014", "192.168.1.10:0",
                                  "", "   ", "[2001:db8::1]:9014", "192.168.1.10:9014x", "fe80::1:9014",
                                  "192.168.1.10:70000",
                                  // Only white space; a zero-width space is none; broken UTF-8
                                  // around the address is not trimmed away.
                                  "\u3000\u00A0", "192.168.1.10:9014\u200B", "\u200B192.168.1.10:9014",
                                  "192.168.1.10:9014\xA0", "\xA0" "192.168.1.10:9014", "192.168.1.10:9014\xE3\x80",
                                  "\xE3\x80\x80\x80" "192.168.1.10:9014", "192.168.1.10:90\u300014"}) {
    SCOPED_TRACE(typed);
    restart();
    type_address(typed);
    on_settings_command(state(), kSaveAndConnect);
    EXPECT_EQ(ui.box_texts(), std::vector<std::string>{"Enter a local IP:port, such as 192.168.1.10:9014."});
    EXPECT_EQ(ui.settings_closes, 0);
    EXPECT_TRUE(platform.starts.empty());
    EXPECT_EQ(ui.texts[(std::pair{Window::settings, kAddressEdit})], typed);
  }
  restart();
  initial.language = "zh";
  type_address("8.8.8.8:9014");
  on_settings_command(state(), kSaveAndConnect);
  EXPECT_EQ(ui.box_texts(), std::vector<std::string>{"请输入本地 IP:端口，例如 192.168.1.10:9014。"});
}

TEST_F(Settings, SaveAndConnectStartsWithTheStoredPinAndAlwaysCloses) {
  initial.pins["manual:192.168.1.10:9014"] = std::string(64, 'c');
  type_address(" 192.168.1.10:9014 ");
  on_settings_command(state(), kSaveAndConnect);
  ASSERT_EQ(platform.starts.size(), 1u);
  EXPECT_EQ(platform.starts[0].device_id, "manual:192.168.1.10:9014");
  Sha256Digest pin;
  pin.fill(0xCC);
  EXPECT_EQ(platform.starts[0].config.pin, pin);
  EXPECT_EQ(ui.settings_closes, 1);

  type_address("192.168.1.11:9014");
  on_settings_command(state(), kSaveAndConnect);
  ASSERT_EQ(platform.starts.size(), 2u);
  EXPECT_EQ(platform.starts[1].config.pin, Sha256Digest{});

  // Refused for the cap: its own box, and the window still closes.
  type_address("192.168.1.12:9014");
  on_settings_command(state(), kSaveAndConnect);
  type_address("192.168.1.13:9014");
  on_settings_command(state(), kSaveAndConnect);
  EXPECT_EQ(platform.starts.size(), 3u);
  EXPECT_EQ(ui.box_texts(), std::vector<std::string>{"Up to three simultaneous devices. Disconnect one first."});
  EXPECT_EQ(ui.settings_closes, 4);
  // A typed device has a card only while its session runs.
  tick();
  EXPECT_EQ(state().devices.size(), 3u);
}

TEST_F(Settings, ForgetAnsweredCancelChangesNothing) {
  initial.pins["a"] = std::string(64, 'A');
  initial.credentials["a"] = "protected:x";
  start_device_session(state(), receiver_record("a", "Alpha"), "");
  ui.confirm_answers = {false};
  on_settings_command(state(), kForgetTrusted);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].owner, Window::settings);
  EXPECT_EQ(ui.boxes[0].text, "Forget trusted devices? Approve again on the receiver next time.");
  EXPECT_FALSE(state().sessions.at("a").cancel->load());
  EXPECT_EQ(state().preferences.pins.size(), 1u);
  EXPECT_EQ(platform.saves, 0);
}

TEST_F(Settings, ForgetCancelsSessionsAndEmptiesTrust) {
  initial.pins = {{"a", std::string(64, 'A')}, {"b", std::string(64, 'B')}};
  initial.credentials = {{"a", "protected:x"}, {"b", "protected:y"}};
  start_device_session(state(), receiver_record("a", "Alpha"), "");
  start_device_session(state(), receiver_record("b", "Bravo"), "");
  ui.confirm_answers = {true};
  on_settings_command(state(), kForgetTrusted);
  for (const auto& [id, entry] : state().sessions) EXPECT_TRUE(entry.cancel->load()) << id;
  const Preferences stored = platform.stored();
  EXPECT_TRUE(stored.pins.empty());
  EXPECT_TRUE(stored.credentials.empty());
  EXPECT_EQ(state().sessions.size(), 2u);  // until their final events
  EXPECT_EQ(ui.settings_closes, 0);
}

// A session that had paired before it saw its cancel flag must not bring the trust back, and a
// reconnect that was pending must not restart the device without it.
TEST_F(Settings, ForgottenSessionsCannotRestoreTrust) {
  discover({receiver_record("a", "Alpha"), receiver_record("b", "Bravo")});
  start_device_session(state(), receiver_record("a", "Alpha"), "");
  start_device_session(state(), receiver_record("b", "Bravo"), "");
  const auto a = number_of("a");
  const auto b = number_of("b");
  state().pending_reconnect.insert("b");
  ui.confirm_answers = {true};
  on_settings_command(state(), kForgetTrusted);
  EXPECT_TRUE(state().pending_reconnect.empty());

  send("a", a, event::Paired{"a", std::string(64, 'A'), "late-credential"});
  send("a", a, event::Finished{"Disconnected"});
  send("b", b, event::Finished{"Disconnected"});
  tick();
  EXPECT_TRUE(state().sessions.empty());
  EXPECT_EQ(platform.starts.size(), 2u);  // b was not started again
  EXPECT_TRUE(state().preferences.pins.empty());
  EXPECT_TRUE(platform.stored().credentials.empty());

  // A session started after the forget pairs as usual.
  start_device_session(state(), receiver_record("a", "Alpha"), "");
  send("a", number_of("a"), event::Paired{"a", std::string(64, 'D'), "fresh"});
  tick();
  EXPECT_EQ(platform.stored().pins.at("a"), std::string(64, 'D'));
  EXPECT_EQ(platform.stored().credentials.at("a"), "protected:fresh");
}

TEST_F(Settings, LinksOpenThePagesOnTheSite) {
  on_settings_command(state(), kPrivacySupport);
  on_settings_command(state(), kWebsiteDownloads);
  EXPECT_EQ(ui.opened, (std::vector<std::string>{"https://" + std::string(site_host()) + "/privacy",
                                                 "https://" + std::string(site_host()) + "/#download"}));
  EXPECT_EQ(ui.settings_closes, 0);
  on_settings_command(state(), kOpenDownloads);
  EXPECT_EQ(ui.opened.back(), download_page_url());
  EXPECT_EQ(ui.settings_closes, 1);
  on_settings_command(state(), kLater);
  EXPECT_EQ(ui.settings_closes, 2);
  on_settings_command(state(), 202);  // no such button
  on_settings_command(state(), kAddressEdit);
  EXPECT_EQ(ui.opened.size(), 3u);
  EXPECT_EQ(ui.settings_closes, 2);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(Settings, LicencesOpenTheNoticesFileOrShowTheCarriedText) {
  const std::filesystem::path program = "/opt/Zelvane 0.4.5/Zelvane.exe";
  EXPECT_EQ(notices_path(program), std::filesystem::path("/opt/Zelvane 0.4.5/THIRD_PARTY_NOTICES.txt"));
  EXPECT_EQ(notices_path(std::nullopt), std::filesystem::path("THIRD_PARTY_NOTICES.txt"));

  platform.program = program;
  platform.existing_files = {"/opt/Zelvane 0.4.5/THIRD_PARTY_NOTICES.txt"};
  on_settings_command(state(), kOpenSourceLicenses);
  EXPECT_EQ(ui.opened, std::vector<std::string>{"/opt/Zelvane 0.4.5/THIRD_PARTY_NOTICES.txt"});
  EXPECT_TRUE(ui.boxes.empty());

  restart();
  platform.program = program;  // no notices beside it
  on_settings_command(state(), kOpenSourceLicenses);
  EXPECT_TRUE(ui.opened.empty());
  EXPECT_EQ(ui.box_texts(), std::vector<std::string>{std::string(carried_licence_text())});

  restart();  // the program's path is unknown: the bare name, relative to the current folder
  platform.existing_files = {"THIRD_PARTY_NOTICES.txt"};
  on_settings_command(state(), kOpenSourceLicenses);
  EXPECT_EQ(ui.opened, std::vector<std::string>{"THIRD_PARTY_NOTICES.txt"});
}

TEST_F(Settings, DontRemindFollowsTheCheckBox) {
  for (bool checked : {true, false, true}) {
    ui.checked[{Window::settings, kDontRemind}] = checked;
    on_settings_command(state(), kDontRemind);
    EXPECT_EQ(platform.stored().install_hidden, checked);
  }
  // The downloads link follows at the next tick.
  tick();
  EXPECT_FALSE(ui.control_visible(Window::main, kDownloadsLink));
}

TEST_F(Settings, OpeningBringsAnOpenWindowForwardWithoutChangingItsPage) {
  open_install_page(state());
  EXPECT_TRUE(state().install_page);
  EXPECT_FALSE(ui.main_enabled);
  EXPECT_TRUE(platform.stored().install_seen);
  ui.calls.clear();
  on_main_command(state(), kSettingsButton);
  EXPECT_EQ(ui.settings_creations, 1);
  EXPECT_TRUE(state().install_page);
  EXPECT_EQ(ui.calls.back(), "foreground settings");

  // Destroying the install page gives the main window back.
  ui.settings_exists = false;
  on_settings_destroyed(state());
  EXPECT_FALSE(state().install_page);
  EXPECT_TRUE(ui.main_enabled);
  EXPECT_EQ(ui.calls.back(), "foreground main");

  // The settings page leaves the main window alone.
  ui.calls.clear();
  open_settings_window(state());
  EXPECT_FALSE(state().install_page);
  ui.settings_exists = false;
  on_settings_destroyed(state());
  EXPECT_TRUE(ui.calls.empty());
}

TEST_F(Settings, WindowThatCannotBeCreatedShowsItsError) {
  initial.install_seen = false;
  ui.create_settings_error = "Cannot create a top-level child window. (0x8007058A)";
  open_install_page(state());
  EXPECT_EQ(ui.box_texts(), std::vector<std::string>{"Cannot create a top-level child window. (0x8007058A)"});
  EXPECT_FALSE(state().install_page);
  EXPECT_TRUE(ui.main_enabled);
  EXPECT_FALSE(state().preferences.install_seen);
  EXPECT_EQ(platform.saves, 0);
}

}  // namespace
}  // namespace zelvane::ui

// The application core with a real session thread against the scripted test receiver over TLS on
// loopback: a discovered device is ticked and connected, its pairing is stored, and the end of
// the session (natively there is no desktop video source) reaches the status line and a box.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// Before the receiver's header: the fake discovery engine names the channel's Receiver from
// inside zelvane::testing, where the test receiver's class of that name would hide it.
#include "ui/fake_ui_port.h"

#include "receiver/receiver_test_util.h"
#include "text/hex.h"

namespace zelvane::ui {
namespace {

using testing::AppFixture;

class SessionRun : public AppFixture {
 protected:
  // Ticks every 50 ms, as the 250 ms timer would only slower, until the sessions have ended.
  bool tick_until_idle(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      platform.now = std::chrono::steady_clock::now();
      tick();
      if (state().sessions.empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // A receiver that challenges, takes the pairing request and then runs the given steps.
  std::unique_ptr<zelvane::testing::Receiver> pairing_receiver(Json after_request) {
    Json steps = Json::array({{{"op", "challenge"}}, {{"op", "expect"}, {"type", "pairRequest"}, {"timeout", 10}}});
    for (Json& step : after_request) steps.push_back(std::move(step));
    steps.push_back({{"op", "read_until_close"}, {"timeout", 15}});
    return zelvane::testing::start_receiver({.scenario = steps});
  }

  // The receiver discovered as "Study Tablet", its card ticked, Connect pressed.
  void tick_and_connect(const zelvane::testing::Receiver& receiver) {
    platform.real_sessions = true;
    discover({DeviceRecord{"tab-7", "Study Tablet", "Android", "Study Tablet._dravilen-secure._tcp.local.",
                           receiver.address()}});
    tick();
    on_card_click(state(), 0, true);
    on_main_command(state(), kConnectSelected);
  }
};

TEST_F(SessionRun, TickedDeviceConnectsPairsAndReportsItsFailure) {
  const Json hello = {{"type", "hello"}, {"pixelsWide", 1024}, {"pixelsHigh", 768},
                      {"pairingNonce", "$nonce"}, {"id", "tab-7"}};
  auto receiver = pairing_receiver(Json::array({{{"op", "send"}, {"message", hello}}}));
  ASSERT_NE(receiver, nullptr);
  tick_and_connect(*receiver);
  EXPECT_EQ(ui.list, (std::vector<ListItem>{{"Study Tablet", false}}));
  EXPECT_EQ(ui.list_selection, std::set<int>{0});
  ASSERT_TRUE(state().sessions.contains("tab-7"));
  EXPECT_FALSE(state().sessions.at("tab-7").connected);
  EXPECT_EQ(text_of(kConnectSelected), "Connect selected (0)");
  EXPECT_EQ(text_of(kDisconnectSelected), "Disconnect selected (1)");

  ASSERT_TRUE(tick_until_idle(std::chrono::seconds(40)));

  const Preferences stored = platform.stored();
  ASSERT_TRUE(stored.pins.contains("tab-7"));
  EXPECT_EQ(stored.pins.at("tab-7"), hex_upper(receiver->fingerprint()));
  ASSERT_TRUE(stored.credentials.contains("tab-7"));
  const std::string credential = stored.credentials.at("tab-7").substr(std::string("protected:").size());

  EXPECT_EQ(state().status,
            "Study Tablet: The connection could not finish. Check the receiver; the details below can help support.");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_TRUE(ui.boxes[0].text.starts_with("Study Tablet\nThe connection could not finish."));
  EXPECT_NE(ui.boxes[0].text.find("\n\nThe desktop video source needs Windows"), std::string::npos) << ui.boxes[0].text;
  // The card stays while discovery lists the device; it is no longer connecting.
  ASSERT_EQ(state().devices.size(), 1u);
  EXPECT_EQ(text_of(kDisconnectSelected), "Disconnect selected (0)");

  auto record = receiver->wait_record();
  ASSERT_TRUE(record) << record.error().chain_text();
  const Json& connection = (*record)["connections"][0];
  EXPECT_TRUE(connection["errors"].empty()) << connection["errors"].dump();
  const Json& request = connection["frames"][0]["message"];
  EXPECT_EQ(request["type"], "pairRequest");
  // The credential the receiver was given is the one stored (protected) for the next time.
  EXPECT_EQ(request["credential"], credential);

  // The next connection to the device uses the stored pin and credential.
  platform.real_sessions = false;
  on_main_command(state(), kConnectSelected);
  ASSERT_EQ(platform.starts.size(), 2u);
  EXPECT_EQ(platform.starts[1].config.pin, receiver->fingerprint());
  EXPECT_EQ(platform.starts[1].config.credential, std::optional<std::string>(credential));
}

TEST_F(SessionRun, DisconnectDuringApprovalEndsTheSessionQuietly) {
  auto receiver = pairing_receiver(Json::array());
  ASSERT_NE(receiver, nullptr);
  tick_and_connect(*receiver);
  ASSERT_TRUE(state().sessions.contains("tab-7"));

  // Most likely the session is waiting for the approval by now; wherever it is, the flag ends it
  // normally.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  on_main_command(state(), kDisconnectSelected);
  ASSERT_TRUE(tick_until_idle(std::chrono::seconds(20)));
  EXPECT_EQ(state().status, "Study Tablet · Disconnected");
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(platform.stored().pins.empty());
  EXPECT_TRUE(platform.stored().credentials.empty());
}

}  // namespace
}  // namespace zelvane::ui

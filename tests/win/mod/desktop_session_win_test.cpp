// A windowed-style session under Wine: the session thread with the real desktop source (mirror
// mode) against the scripted test receiver. Wine has no D3D11 video device, so the session pairs,
// opens the primary display, and ends when the capture cannot be configured.
#include <gtest/gtest.h>

#include <variant>

#include "receiver/receiver_process.h"
#include "session/session.h"

namespace zelvane {
namespace {

TEST(DesktopSessionWin, PairsOpensTheMirrorSourceAndFailsAtTheVideoDevice) {
  testing::ReceiverOptions options;
  options.scenario = Json::parse(R"([
      {"op": "challenge"}, {"op": "expect", "type": "pairRequest", "timeout": 20},
      {"op": "send", "message": {"type": "hello", "pixelsWide": 1280, "pixelsHigh": 800,
                                 "pairingNonce": "$nonce"}},
      {"op": "read_until_close", "timeout": 30}])");
  auto receiver = testing::Receiver::start(options);
  ASSERT_TRUE(receiver) << receiver.error().chain_text();

  SessionConfig config;
  config.device = DeviceRecord{"manual:wine", "Tablet", "Test", "", (*receiver)->address()};
  config.extend = false;
  auto [ui_tx, ui_rx] = make_channel<TaggedEvent>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  session_thread_main(std::move(ui_tx), "manual:wine", config, cancel, 11);

  std::vector<TaggedEvent> events;
  while (auto e = ui_rx.recv()) events.push_back(std::move(*e));
  std::vector<std::string> kinds;
  for (const auto& e : events) {
    EXPECT_EQ(e.device_id, "manual:wine");
    EXPECT_EQ(e.session_number, 11u);
    kinds.push_back(std::visit(
        [](const auto& v) -> std::string {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, event::Status>) return "Status";
          if constexpr (std::is_same_v<T, event::Paired>) return "Paired";
          if constexpr (std::is_same_v<T, event::Connected>) return "Connected";
          if constexpr (std::is_same_v<T, event::Finished>) return "Finished";
          return "Failed";
        },
        e.event));
  }
  ASSERT_EQ(kinds, (std::vector<std::string>{"Status", "Status", "Paired", "Failed"}));
  const auto& failed = std::get<event::Failed>(events.back().event);
  EXPECT_NE(failed.report.details.find("D3D11 video device"), std::string::npos)
      << failed.report.details;
  EXPECT_EQ(std::get<event::Paired>(events[2].event).fingerprint,
            json_string((*receiver)->info(), "fingerprint").value_or("?"));

  // The receiver saw the pairing request and then the connection closing, no stream.
  auto record = (*receiver)->wait_record();
  ASSERT_TRUE(record) << record.error().chain_text();
  const Json& frames = json_get(json_get(*record, "connections")[0], "frames");
  ASSERT_TRUE(frames.is_array());
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(json_string(frames[0], "type"), std::optional<std::string>("pairRequest"));
  for (const auto& f : frames) EXPECT_NE(json_string(f, "type"), std::optional<std::string>("streamConfig"));
}

}  // namespace
}  // namespace zelvane

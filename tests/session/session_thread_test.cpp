#include <gtest/gtest.h>

#include "session/session.h"

namespace zelvane {
namespace {

std::vector<TaggedEvent> drain(Receiver<TaggedEvent>& rx) {
  std::vector<TaggedEvent> out;
  while (auto e = rx.recv()) out.push_back(std::move(*e));
  return out;
}

SessionConfig config_for(const char* address) {
  SessionConfig config;
  config.device = DeviceRecord{"dev-7", "Tablet", "Android", "", *parse_socket_address(address)};
  return config;
}

SourceOpener no_source() {
  return [](bool) -> Result<std::unique_ptr<VideoSource>> { return fail("no source in this test"); };
}

TEST(SessionThread, CancelledBeforeConnectingGivesStatusThenFinished) {
  auto [ui_tx, ui_rx] = make_channel<TaggedEvent>();
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  session_thread_run(std::move(ui_tx), "dev-7", config_for("127.0.0.1:9"), cancel, 42, no_source());
  auto events = drain(ui_rx);
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.device_id, "dev-7");
    EXPECT_EQ(e.session_number, 42u);
  }
  EXPECT_EQ(session_event_debug(events[0].event), "Status(\"Connecting securely…\")");
  EXPECT_EQ(session_event_debug(events[1].event), "Finished(\"Disconnected\")");
}

TEST(SessionThread, FailureBecomesOneFinalFailedEvent) {
  auto [ui_tx, ui_rx] = make_channel<TaggedEvent>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  session_thread_run(std::move(ui_tx), "dev-7", config_for("8.8.8.8:7000"), cancel, 1, no_source());
  auto events = drain(ui_rx);
  ASSERT_EQ(events.size(), 1u);  // the address is refused before any event
  auto* failed = std::get_if<event::Failed>(&events[0].event);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->report.details, "Use a local-network IP address and port");
  EXPECT_FALSE(failed->report.refresh);
}

TEST(SessionThread, RefusedConnectIsClassifiedAndRefreshes) {
  auto [ui_tx, ui_rx] = make_channel<TaggedEvent>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // Port 9 (discard) has no listener on a test machine's loopback.
  session_thread_run(std::move(ui_tx), "dev-7", config_for("127.0.0.1:9"), cancel, 3, no_source());
  auto events = drain(ui_rx);
  ASSERT_EQ(events.size(), 2u);
  auto* failed = std::get_if<event::Failed>(&events[1].event);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->report.details.rfind("TCP connection to 127.0.0.1:9 failed: ", 0), 0u)
      << failed->report.details;
  EXPECT_TRUE(failed->report.refresh);
  EXPECT_EQ(failed->report.en.rfind("The receiver is not accepting connections", 0), 0u);
}

TEST(SessionThread, FinishesWithoutBlockingWhenTheUiIsGone) {
  auto [ui_tx, ui_rx] = make_channel<TaggedEvent>();
  ui_rx.close();
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  session_thread_run(std::move(ui_tx), "dev-7", config_for("127.0.0.1:9"), cancel, 5, no_source());
  SUCCEED();
}

TEST(PairingName, ComputerNameIsCutToEightyCharacters) {
  EXPECT_EQ(computer_name_fallback(), "Windows computer");
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "é";
#ifdef _WIN32
  _putenv_s("COMPUTERNAME", hundred.c_str());
#else
  setenv("COMPUTERNAME", hundred.c_str(), 1);
#endif
  std::string name = pairing_computer_name();
#ifndef _WIN32
  // On Windows the environment is read as UTF-16 and the narrow _putenv_s goes through the code
  // page, so the exact text is only checked here.
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "é";
  EXPECT_EQ(name, eighty);
  setenv("COMPUTERNAME", "bad\xff", 1);
  EXPECT_EQ(pairing_computer_name(), "Windows computer");
  unsetenv("COMPUTERNAME");
  EXPECT_EQ(pairing_computer_name(), "Windows computer");
#else
  EXPECT_FALSE(name.empty());
#endif
}

}  // namespace
}  // namespace zelvane

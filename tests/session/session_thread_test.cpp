#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "receiver/receiver_process.h"
#include "session/fixture_source.h"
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
  // A pinned receiver that takes the stream for a second and then closes: the session outlives
  // the UI, which goes away after its first event.
  Json hello = {{"type", "hello"}, {"pixelsWide", 640}, {"pixelsHigh", 360}};
  auto receiver = testing::Receiver::start(
      {.scenario = Json::array({{{"op", "send"}, {"message", hello}},
                                {{"op", "expect_frames"}, {"count", 1}, {"timeout", 10}},
                                {{"op", "read"}, {"seconds", 1}}})});
  ASSERT_TRUE(receiver) << receiver.error().chain_text();
  SessionConfig config = config_for("127.0.0.1:9");
  config.device.address = (*receiver)->address();
  config.pin = (*receiver)->fingerprint();
  auto opened = std::make_shared<std::atomic<bool>>(false);
  SourceOpener opener = [opened](bool) -> Result<std::unique_ptr<VideoSource>> {
    opened->store(true);
    return box_fixture_source({Bytes{0, 0, 0, 1, 0x65}},
                              std::make_shared<std::atomic<std::size_t>>(0));
  };

  auto [ui_tx, ui_rx] = make_channel<TaggedEvent>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread session([ui = std::move(ui_tx), config, cancel, opener, done]() mutable {
    session_thread_run(std::move(ui), "dev-7", std::move(config), cancel, 5, opener);
    done->set_value();
  });
  auto first = ui_rx.recv();
  ui_rx.close();
  if (finished.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    session.detach();  // blocked on the UI that is gone; nothing here can end it
    FAIL() << "the session thread did not finish once the UI was gone";
  }
  session.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(session_event_debug(first->event), "Status(\"Connecting securely…\")");
  // The session went on to stream without anyone reading its events.
  EXPECT_TRUE(opened->load());
  auto record = (*receiver)->wait_record();
  ASSERT_TRUE(record) << record.error().chain_text();
  EXPECT_EQ(json_get(*record, "connections")[0]["errors"], Json::array()) << record->dump();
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

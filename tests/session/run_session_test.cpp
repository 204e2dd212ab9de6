// run_session against the scripted test receiver over real TLS on loopback.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>

#include "receiver/receiver_process.h"
#include "session/events.h"
#include "session/fixture_source.h"
#include "session/session.h"
#include "session/streaming.h"
#include "text/hex.h"

namespace zelvane {
namespace {

using testing::Receiver;
using testing::ReceiverOptions;

// Members of extra are added to the hello or replace its defaults. The 640 x 360 size matches the
// fixture source, which refuses another size.
Json hello_step(Json extra = Json::object()) {
  Json message = {{"type", "hello"}, {"pixelsWide", 640}, {"pixelsHigh", 360}};
  message.update(extra);
  return {{"op", "send"}, {"message", message}};
}

// The order mirrors the protocol: the challenge goes out, the pair request must arrive within 10
// seconds, and the hello answers it. The short read leaves time for streaming before the
// connection is closed.
Json pairing_steps(Json hello_extra) {
  return Json::array({{{"op", "challenge"}},
                      {{"op", "expect"}, {"type", "pairRequest"}, {"timeout", 10}},
                      hello_step(hello_extra),
                      {{"op", "read"}, {"seconds", 0.5}},
                      {{"op", "close"}, {"how", "fin"}}});
}

struct SessionRun {
  Status result;
  std::vector<std::string> events;
  std::vector<SessionEvent> raw;
  bool source_opened = false;
};

// Runs one session; `on_event` may set the cancel flag as events arrive.
SessionRun run_against(Receiver& receiver, SessionConfig config,
                std::function<bool(const SessionEvent&)> cancel_when = nullptr,
                LoopClock* clock = nullptr) {
  // The flag is shared with the session thread, so setting it from the event loop below cancels a
  // session in progress.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto [tx, rx] = make_channel<SessionEvent>();
  SessionRun run;
  config.device.address = receiver.address();
  SourceOpener opener = [&run](bool) -> Result<std::unique_ptr<VideoSource>> {
    // Tells the tests whether the session got far enough to ask for video, which a failed pairing
    // must not do.
    run.source_opened = true;
    return box_fixture_source({Bytes{0, 0, 0, 1, 0x65}},
                              std::make_shared<std::atomic<std::size_t>>(0));
  };
  // The sender moves into the thread and on into run_session, so the channel closes when the
  // session ends. A sender left in this scope would keep the receive loop below waiting forever.
  std::thread session([&, tx = std::move(tx)]() mutable {
    run.result = clock != nullptr
                     ? run_session(std::move(config), cancel, std::move(tx), opener, *clock)
                     : run_session(std::move(config), cancel, std::move(tx), opener);
  });
  while (auto e = rx.recv()) {
    run.events.push_back(session_event_debug(*e));
    // The predicate must see the event before it is moved into raw.
    if (cancel_when && cancel_when(*e)) cancel->store(true);
    run.raw.push_back(std::move(*e));
  }
  // The result and source_opened come from the session, so they may be read after the join and no
  // earlier.
  session.join();
  return run;
}

// Leaves the pin unset, so a session with this record has to pair first. The address is filled in
// by run_against.
SessionConfig discovered(const std::string& id) {
  SessionConfig config;
  config.device = DeviceRecord{id, "Tablet", "Android", "Tablet._dravilen-secure._tcp.local.", {}};
  return config;
}

TEST(RunSession, PairingReportsTheObservedPinAndResendsAStoredCredential) {
  auto receiver = Receiver::start({.scenario = pairing_steps({{"pairingNonce", "$nonce"},
                                                              {"id", "dev-1"}})});
  ASSERT_TRUE(receiver) << receiver.error().chain_text();
  SessionConfig config = discovered("dev-1");
  config.credential = std::string(64, 'c');
  SessionRun run = run_against(**receiver, config);
  ASSERT_TRUE(run.result) << run.result.error().chain_text();
  // Asserted rather than expected, because the checks below index into the events.
  ASSERT_EQ(run.events.size(), 4u);
  EXPECT_EQ(run.events[0], "Status(\"Connecting securely…\")");
  EXPECT_EQ(run.events[1], "Status(\"Approve the connection on your iPad or Android tablet…\")");
  auto* paired = std::get_if<event::Paired>(&run.raw[2]);
  ASSERT_NE(paired, nullptr);
  EXPECT_EQ(paired->id, "dev-1");
  // The receiver reports its own fingerprint through info.json, so this compares the pin seen over
  // TLS with an independent source.
  EXPECT_EQ(paired->fingerprint, hex_upper((*receiver)->fingerprint()));
  EXPECT_EQ(paired->credential, std::string(64, 'c'));
  EXPECT_EQ(run.events[3], "Connected(640, 360, 30)");

  auto record = (*receiver)->wait_record();
  ASSERT_TRUE(record);
  // The pair request has to be the first frame the receiver recorded, and it carries the stored
  // credential unchanged.
  const Json& request = (*record)["connections"][0]["frames"][0]["message"];
  EXPECT_EQ(request["type"], "pairRequest");
  EXPECT_EQ(request["credential"], std::string(64, 'c'));
}

// A discovered device must repeat its own id, so a missing or different one fails, while a device
// with a manual id pairs without one. The nonce comparison is case-sensitive, as the upper-case
// row shows.
TEST(RunSession, PairingAnswerMustConfirmNonceAndIdentity) {
  struct Case {
    const char* device_id;
    Json hello_extra;
    const char* error;  // nullptr: paired
  };
  const Case cases[] = {
      {"dev-1", {{"pairingNonce", "$nonce"}, {"id", "dev-1"}}, nullptr},
      {"manual:192.168.1.4:7000", {{"pairingNonce", "$nonce"}}, nullptr},
      {"dev-1", {{"pairingNonce", "$nonce"}}, "Receiver identity changed during pairing"},
      {"dev-1", {{"pairingNonce", "$nonce"}, {"id", "dev-2"}},
       "Receiver identity changed during pairing"},
      {"dev-1", {{"pairingNonce", "$nonce_upper"}, {"id", "dev-1"}},
       "Device did not confirm pairing approval"},
      {"dev-1", {{"id", "dev-1"}}, "Device did not confirm pairing approval"},
  };
  for (const Case& c : cases) {
    auto receiver = Receiver::start({.scenario = pairing_steps(c.hello_extra)});
    ASSERT_TRUE(receiver);
    SessionRun run = run_against(**receiver, discovered(c.device_id));
    if (c.error == nullptr) {
      // The streamed text is evaluated on failure alone, so error() is not called on a successful
      // result.
      EXPECT_TRUE(run.result) << c.device_id << " " << run.result.error().chain_text();
      EXPECT_TRUE(run.source_opened);
    } else {
      ASSERT_FALSE(run.result) << c.device_id << " " << c.hello_extra.dump();
      EXPECT_EQ(run.result.error().message(), c.error);
      // A refused pairing must leave nothing behind: no video source is opened and no Paired event
      // is sent that a caller could store.
      EXPECT_FALSE(run.source_opened);
      for (const auto& e : run.raw) EXPECT_FALSE(std::holds_alternative<event::Paired>(e));
    }
  }
}

TEST(RunSession, CancelWhileAwaitingApprovalEndsNormallyWithoutPairing) {
  Json steps = Json::array({{{"op", "challenge"}},
                            {{"op", "expect"}, {"type", "pairRequest"}, {"timeout", 10}},
                            {{"op", "wait"}, {"seconds", 8}}});
  auto receiver = Receiver::start({.scenario = steps});
  ASSERT_TRUE(receiver);
  auto started = std::chrono::steady_clock::now();
  // Cancels at the second status, when the pair request is out and the receiver is silent.
  // Cancelling counts as a normal end, so the result is a success with just the two status events.
  SessionRun run = run_against(**receiver, discovered("dev-1"), [](const SessionEvent& e) {
    auto* status = std::get_if<event::Status>(&e);
    return status != nullptr && status->text.starts_with("Approve");
  });
  EXPECT_TRUE(run.result);
  // Well before the receiver's 8 s wait ends, on a loaded machine too.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(7));
  EXPECT_EQ(run.events.size(), 2u);
  EXPECT_FALSE(run.source_opened);
}

// Each reading moves one second on, so the deadline is met after a few real seconds of
// silence and the moment it is met can be told to the second.
class SteppingClock : public LoopClock {
 public:
  TimePoint now() override {
    // The session thread reads the clock while the test thread may ask for the elapsed time, hence
    // the lock.
    std::lock_guard lock(mutex_);
    if (!first_) first_ = current_;
    last_ = current_;
    current_ += std::chrono::seconds(1);
    return last_;
  }
  // Sleeping moves no time, so the reading count alone determines the clock.
  void sleep(std::chrono::microseconds) override {}
  std::uint64_t unix_millis() override { return 0; }
  std::chrono::seconds elapsed() {
    std::lock_guard lock(mutex_);
    // Measured between the first and the latest reading, so 36 readings make 35 seconds. Without a
    // reading it is zero.
    return std::chrono::duration_cast<std::chrono::seconds>(last_ - first_.value_or(last_));
  }

 private:
  std::mutex mutex_;
  TimePoint current_{std::chrono::hours(1)};
  std::optional<TimePoint> first_;
  TimePoint last_{};
};

// The receiver stays silent for 60 seconds, so the session's own deadline has to end the wait. The
// exact 35 needs the first reading to start the deadline and the last to meet it; an extra reading
// before or after would change the number.
TEST(RunSession, ApprovalGivesUpThirtyFiveSecondsAfterTheHandshake) {
  Json steps = Json::array({{{"op", "challenge"}},
                            {{"op", "expect"}, {"type", "pairRequest"}, {"timeout", 10}},
                            {{"op", "wait"}, {"seconds", 60}}});
  auto receiver = Receiver::start({.scenario = steps});
  ASSERT_TRUE(receiver);
  SteppingClock clock;
  SessionRun run = run_against(**receiver, discovered("dev-1"), nullptr, &clock);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().message(), "Receiver approval timed out");
  EXPECT_EQ(clock.elapsed(), std::chrono::seconds(35));
  EXPECT_FALSE(run.source_opened);
}

// With the pin set, the script can send its hello at once, without a challenge or a pair request.
// There is no Paired event either: the third and last event is already Connected.
TEST(RunSession, PinnedReceiverSkipsPairing) {
  auto receiver = Receiver::start(
      {.scenario = Json::array({hello_step(), {{"op", "read"}, {"seconds", 0.3}}})});
  ASSERT_TRUE(receiver);
  SessionConfig config = discovered("dev-1");
  config.pin = (*receiver)->fingerprint();
  SessionRun run = run_against(**receiver, config);
  ASSERT_TRUE(run.result) << run.result.error().chain_text();
  ASSERT_EQ(run.events.size(), 3u);
  EXPECT_EQ(run.events[2], "Connected(640, 360, 30)");
}

// The loop's own clock, moved on by its sleeps. For the first two seconds each sleep also passes
// in real time, so what the receiver sends right after its hello has arrived before the loop's
// liveness limit is reached.
class PacedLoopClock : public LoopClock {
 public:
  TimePoint now() override { return now_; }
  void sleep(std::chrono::microseconds d) override {
    if (now_ - start_ < std::chrono::seconds(2)) std::this_thread::sleep_for(d);
    now_ += d;
  }
  std::uint64_t unix_millis() override { return 0; }
  std::chrono::microseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(now_ - start_);
  }

 private:
  TimePoint start_{std::chrono::hours(1)};
  TimePoint now_ = start_;
};

TEST(RunSession, BytesAfterTheReceiversCloseNotifyAreDiscardedUntilItFallsSilent) {
  // More than the megabyte the TLS client buffers, sent outside TLS after its close_notify.
  const std::string raw(2 * 1'200'000, '0');
  auto receiver = Receiver::start({.scenario = Json::array({hello_step(),
                                                            {{"op", "close"}, {"how", "close_notify"}},
                                                            {{"op", "send_raw_tcp"}, {"hex", raw}},
                                                            {{"op", "wait"}, {"seconds", 20}}})});
  ASSERT_TRUE(receiver);
  SessionConfig config = discovered("dev-1");
  config.pin = (*receiver)->fingerprint();
  PacedLoopClock clock;
  SessionRun run = run_against(**receiver, config, nullptr, &clock);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().chain_text(), "Receiver stopped responding");
  EXPECT_TRUE(friendly_failure(run.result.error()).refresh);
  EXPECT_GT(clock.elapsed(), std::chrono::seconds(9));
  EXPECT_LT(clock.elapsed(), std::chrono::seconds(9) + std::chrono::milliseconds(10));
  ASSERT_EQ(run.events.size(), 3u);
  EXPECT_EQ(run.events[2], "Connected(640, 360, 30)");
}

}  // namespace
}  // namespace zelvane

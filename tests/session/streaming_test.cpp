#include "session/streaming.h"

#include <gtest/gtest.h>

#include "fake_stream.h"

namespace zelvane {
namespace {

using namespace std::chrono_literals;
using testing_fakes::FakeClock;
using testing_fakes::FakeTransport;
using testing_fakes::RecordingSource;

std::string hello_json(int w, int h, const std::string& extra = "") {
  return R"({"type":"hello","pixelsWide":)" + std::to_string(w) + R"(,"pixelsHigh":)" +
         std::to_string(h) + extra + "}";
}

struct LoopFixture : ::testing::Test {
  FakeClock clock;
  FakeTransport transport{clock};
  RecordingSource source{clock};
  std::atomic<bool> cancel{false};
  OperatingPoint op{1920, 1080, 30, 20000};

  void cancel_at(std::chrono::microseconds at) {
    clock.on_sleep = [this, at](std::chrono::microseconds now) {
      if (now >= at) cancel = true;
    };
  }
  // Keeps the session alive by having the receiver answer every 2 s.
  void keep_alive_until(std::chrono::microseconds end) {
    for (auto t = 1s; t < end; t += 2s) transport.deliver_message(t, R"({"type":"pong"})");
  }
  Status run() {
    StreamingState state{*parse_hello(*parse_json(hello_json(1920, 1080))), op, 60};
    return run_streaming_loop(transport, source, std::move(state), cancel, clock);
  }
};

TEST_F(LoopFixture, SilentReceiverIsDroppedAfterNineSeconds) {
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "Receiver stopped responding");
  EXPECT_GT(clock.elapsed(), 9s);
  EXPECT_LT(clock.elapsed(), 9s + 10ms);
  // Turns of exactly 2 ms: the first turn past 9 s is the one at 9.002 s.
  EXPECT_EQ(clock.elapsed(), 9'002'000us);
  auto pings = transport.sent_of_type("ping");
  ASSERT_GE(pings.size(), 4u);
  EXPECT_EQ(transport.sent.front().at, 0us);  // the first ping leaves in the first turn
  for (std::size_t i = 1; i < transport.sent.size(); ++i) {
    auto gap = transport.sent[i].at - transport.sent[i - 1].at;
    EXPECT_GT(gap, 2s);
    EXPECT_LT(gap, 2s + 5ms);
  }
  EXPECT_EQ(transport.close_notifies, 0);
}

TEST_F(LoopFixture, AnyParsedMessageKeepsTheSessionAliveAndCancelSendsCloseNotify) {
  // Ignored types still count as traffic.
  const char* ignored[] = {R"({"type":"k"})", R"({"type":"abcdefgh"})", R"({"type":7})",
                           R"({"x":1})", R"([1,2])", R"({"type":"pong"})"};
  int i = 0;
  for (auto t = 1s; t < 30s; t += 2s) transport.deliver_message(t, ignored[i++ % 6]);
  cancel_at(30s);
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(transport.close_notifies, 1);
  EXPECT_GE(clock.elapsed(), 30s);
  EXPECT_LT(clock.elapsed(), 30s + 3ms);  // within one turn
  EXPECT_TRUE(source.controls.empty());
}

TEST_F(LoopFixture, PingIsAnsweredWithItsValueUnchanged) {
  transport.deliver_message(10ms, R"({"type":"ping","t":12345})");
  transport.deliver_message(20ms, R"({"type":"ping"})");
  transport.deliver_message(30ms, R"({"type":"ping","t":{"z":[1,2.5],"a":"s"}})");
  cancel_at(50ms);
  ASSERT_TRUE(run().has_value());
  auto pongs = transport.sent_of_type("pong");
  ASSERT_EQ(pongs.size(), 3u);
  EXPECT_EQ(dump_compact(pongs[0]), R"({"mt":1000010,"t":12345,"type":"pong"})");
  EXPECT_EQ(dump_compact(pongs[1]), R"({"mt":1000020,"t":null,"type":"pong"})");
  EXPECT_EQ(dump_compact(pongs[2]["t"]), R"({"a":"s","z":[1,2.5]})");
}

TEST_F(LoopFixture, ReceivedFramesAreBoundedAndMustBeJson) {
  struct Case {
    std::string payload;
    const char* error;  // nullptr: handled, session goes on
  };
  std::string padded = R"({"type":"touch","phase":"moved"})";
  padded += std::string(32'768 - padded.size(), ' ');
  for (const Case& c : {Case{padded, nullptr}, Case{padded + " ", "Oversized receiver control message"},
                        Case{"not json", "parse error"}, Case{"{\"type\":", "parse error"},
                        Case{std::string(200, '[') + std::string(200, ']'), "nesting"}}) {
    FakeClock clock;
    FakeTransport transport(clock);
    RecordingSource source(clock);
    transport.deliver(5ms, *encode_frame(Bytes(c.payload.begin(), c.payload.end())));
    std::atomic<bool> cancel{false};
    clock.on_sleep = [&](std::chrono::microseconds now) { cancel = now >= 20ms; };
    StreamingState state{*parse_hello(*parse_json(hello_json(1920, 1080))), op, 60};
    auto result = run_streaming_loop(transport, source, std::move(state), cancel, clock);
    if (c.error == nullptr) {
      EXPECT_TRUE(result.has_value());
      EXPECT_EQ(source.controls.size(), 1u);
    } else {
      ASSERT_FALSE(result.has_value()) << c.payload.substr(0, 40);
      EXPECT_NE(result.error().message().find(c.error), std::string::npos)
          << result.error().message();
      EXPECT_EQ(transport.close_notifies, 0);
    }
  }
}

TEST_F(LoopFixture, KeyFrameIsForcedUntilAFrameIsWritten) {
  // Nothing at first (the flag stays), then a frame, then two kf in one read, then frames.
  source.frames = {};
  clock.on_sleep = [this](std::chrono::microseconds now) {
    if (now >= 60ms && now < 62ms) source.frames = {Bytes{1}, Bytes{2}, Bytes{3}, Bytes{4}};
    cancel = now >= 300ms;
  };
  Bytes two_kf = *encode_frame(Bytes{'{', '"', 't', 'y', 'p', 'e', '"', ':', '"', 'k', 'f', '"', '}'});
  Bytes chunk = two_kf;
  chunk.insert(chunk.end(), two_kf.begin(), two_kf.end());
  transport.deliver(150ms, chunk);
  ASSERT_TRUE(run().has_value());
  std::vector<bool> flags;
  for (const auto& r : source.requests) flags.push_back(r.force_keyframe);
  ASSERT_GE(flags.size(), 6u);
  // Requests at 0 and ~34 ms got nothing; ~68 ms wrote frame 1; ~102 and ~136 ms frames 2, 3;
  // the two kf at 150 ms give one forced request, frame 4, then no more force.
  EXPECT_EQ(std::vector<bool>(flags.begin(), flags.begin() + 7),
            (std::vector<bool>{true, true, true, false, false, true, false}));
}

TEST_F(LoopFixture, NoFrameIsRequestedWhileTheSocketTakesNothingAndNoneIsLost) {
  for (std::uint8_t i = 1; i <= 20; ++i) source.frames.push_back(Bytes(1000, i));
  keep_alive_until(12s);
  clock.on_sleep = [this](std::chrono::microseconds now) {
    transport.socket_blocked = now >= 100ms && now < 5s;
    cancel = now >= 6s;
  };
  ASSERT_TRUE(run().has_value());
  // One frame may still leave in the first turn of the block (the queue was empty); after it
  // sits in the queue, the source is not asked again until the socket takes bytes.
  for (const auto& r : source.requests) {
    EXPECT_FALSE(r.at > 140ms && r.at < 5s) << r.at.count();
  }
  std::vector<Bytes> frames;
  for (const auto& s : transport.sent) {
    if (s.payload.size() == 1000) frames.push_back(s.payload);
  }
  ASSERT_EQ(frames.size(), 20u);
  for (std::uint8_t i = 0; i < 20; ++i) EXPECT_EQ(frames[i][0], i + 1);
}

TEST_F(LoopFixture, FramesArePacedFromTheMomentOfSending) {
  cancel_at(1s);
  ASSERT_TRUE(run().has_value());
  ASSERT_GE(source.requests.size(), 28u);
  for (std::size_t i = 1; i < source.requests.size(); ++i) {
    auto gap = source.requests[i].at - source.requests[i - 1].at;
    EXPECT_GE(gap, 33'333us);
    EXPECT_LE(gap, 33'333us + 2ms);
  }
}

TEST_F(LoopFixture, ClosingEndsAtOnceWithoutHandlingTheRest) {
  std::string a = R"({"type":"touch","phase":"began"})", b = R"({"type":"closing"})",
              c = R"({"type":"touch","phase":"ended"})";
  Bytes chunk;
  for (const std::string* m : {&a, &b, &c}) {
    Bytes f = *encode_frame(Bytes(m->begin(), m->end()));
    chunk.insert(chunk.end(), f.begin(), f.end());
  }
  transport.deliver(10ms, chunk);
  ASSERT_TRUE(run().has_value());
  ASSERT_EQ(source.controls.size(), 1u);
  EXPECT_EQ(source.controls[0]["phase"], "began");
  EXPECT_EQ(transport.close_notifies, 0);
}

TEST_F(LoopFixture, ReceiverCloseEndsNormallyWithCloseNotify) {
  transport.close_at(50ms);
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(transport.close_notifies, 1);
}

TEST_F(LoopFixture, OnlyANewPanelSizeRenegotiates) {
  source.size = {1920, 1080};
  // Same size with new caps: ignored. New size, same result: nothing. New size, new result:
  // configure, streamConfig, forced key frame.
  transport.deliver_message(10ms, hello_json(1920, 1080, R"(,"maxEncodeWide":640,"maxEncodeHigh":360)"));
  transport.deliver_message(20ms, hello_json(1024, 768));
  transport.deliver_message(30ms, hello_json(800, 600, R"(,"maxEncodeWide":1280,"maxEncodeHigh":720)"));
  cancel_at(100ms);
  ASSERT_TRUE(run().has_value());
  ASSERT_EQ(source.configured.size(), 1u);
  EXPECT_EQ(source.configured[0], (OperatingPoint{1280, 720, 30, 12441}));
  auto configs = transport.sent_of_type("streamConfig");
  ASSERT_EQ(configs.size(), 1u);
  EXPECT_EQ(dump_compact(configs[0]),
            R"({"codec":"h264","framesPerSecond":30,"height":720,"type":"streamConfig","width":1280})");
  bool forced_after = false;
  for (const auto& r : source.requests) forced_after |= r.at > 30ms && r.force_keyframe;
  EXPECT_TRUE(forced_after);
}

TEST_F(LoopFixture, SourceErrorsEndTheSession) {
  struct FailingSource : RecordingSource {
    using RecordingSource::RecordingSource;
    Status handle_control(const Json&) override { return fail("injection refused"); }
  } failing(clock);
  transport.deliver_message(10ms, R"({"type":"scroll","dx":1,"dy":2})");
  StreamingState state{*parse_hello(*parse_json(hello_json(1920, 1080))), op, 60};
  auto result = run_streaming_loop(transport, failing, std::move(state), cancel, clock);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "injection refused");
}

}  // namespace
}  // namespace zelvane

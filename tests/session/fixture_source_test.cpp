/*
 * Tests the pieces a probe run is built from: cutting a fixture file into frames, the video source
 * that plays those frames, and the parsing of a duration argument. Frames for the first test are
 * built with encode_frame, so the splitter is checked against the real framing.
 */
#include "session/fixture_source.h"

#include <gtest/gtest.h>

#include "session/probe_args.h"

namespace zelvane {
namespace {

Bytes framed(const std::vector<Bytes>& payloads) {
  Bytes out;
  for (const Bytes& p : payloads) {
    Bytes f = *encode_frame(p);
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

TEST(SplitFixture, FramesInOrderStrayTailIgnored) {
  Bytes big(200'000, 0x42);  // crosses several 64 KiB chunks
  Bytes file = framed({Bytes{1, 2, 3}, big});
  // Three stray bytes cannot complete a frame and are dropped without an error.
  file.insert(file.end(), {9, 9, 9});
  auto frames = split_fixture(file);
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), 2u);
  EXPECT_EQ((*frames)[0], (Bytes{1, 2, 3}));
  EXPECT_EQ((*frames)[1], big);
}

TEST(SplitFixture, Errors) {
  EXPECT_EQ(split_fixture(Bytes{}).error().message(), "Empty video fixture");
  // The prefix announces 9 bytes but one follows, so no frame is complete and the result is the
  // same as for an empty file. A length of zero is refused outright.
  EXPECT_EQ(split_fixture(Bytes{0, 0, 0, 9, 1}).error().message(), "Empty video fixture");
  EXPECT_EQ(split_fixture(Bytes{0, 0, 0, 0, 1, 2}).error().message(), "Invalid frame length");
}

TEST(FixtureSource, HandsOutEachFrameOnceAndCountsTouches) {
  // The counter is shared with the source, so the test can read it from outside.
  auto touches = std::make_shared<std::atomic<std::size_t>>(0);
  auto source = box_fixture_source({Bytes{1}, Bytes{2}}, touches);
  EXPECT_EQ(source->frame_size(), (std::pair<std::uint32_t, std::uint32_t>{640, 360}));
  // The size has to match; frame rate and bitrate are free.
  EXPECT_TRUE(source->configure({640, 360, 7, 1234}).has_value());
  EXPECT_EQ(source->configure({1280, 720, 30, 5000}).error().message(), "Fixture requires640x360");
  EXPECT_EQ(**source->next_frame(true), Bytes{1});
  EXPECT_EQ(**source->next_frame(false), Bytes{2});
  // Once the frames are used up, even a forced keyframe request gets an empty optional.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(source->next_frame(true)->has_value());

  testing::internal::CaptureStderr();
  EXPECT_TRUE(source->handle_control(*parse_json(R"({"type":"touch","phase":"began","x":0.5})")));
  EXPECT_TRUE(source->handle_control(*parse_json(R"({"type":"touch","x":0.5})")));
  EXPECT_TRUE(source->handle_control(*parse_json(R"({"type":"scroll","dx":1})")));
  EXPECT_TRUE(source->handle_control(*parse_json(R"(["touch"])")));
  // A touch without a phase still counts and prints null, while the scroll and the array leave no
  // trace.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "TEST_TOUCH \"began\"\nTEST_TOUCH null\n");
  EXPECT_EQ(touches->load(), 2u);
}

TEST(ProbeSeconds, ParsesUnsignedDecimalWithOptionalPlus) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  // The largest 64-bit value parses and one more overflows. One plus sign is allowed; spaces, a
  // minus or a fraction are not.
  for (const Case& c : {Case{"5", 5}, Case{"+5", 5}, Case{"0", 0}, Case{"3600", 3600},
                        Case{"18446744073709551615", UINT64_MAX}, Case{"18446744073709551616", {}},
                        Case{"-1", {}}, Case{"", {}}, Case{"+", {}}, Case{"1.5", {}},
                        Case{" 5", {}}, Case{"++5", {}}}) {
    auto r = parse_probe_seconds(c.text);
    EXPECT_EQ(r.has_value(), c.value.has_value()) << c.text;
    if (r && c.value) {
      EXPECT_EQ(*r, *c.value) << c.text;
    }
  }
  // The delay is kept between 1 and 60, so 0 becomes 1 and 3600 becomes 60.
  EXPECT_EQ(probe_stop_delay(0), 1u);
  EXPECT_EQ(probe_stop_delay(5), 5u);
  EXPECT_EQ(probe_stop_delay(3600), 60u);
}

}  // namespace
}  // namespace zelvane

/*
 * Pins down how a source size, the receiver's hello and a quality setting become one operating
 * point of width, height, frame rate and bitrate. Each row changes a few inputs and compares the
 * whole result, so a change in rounding or in a limit shows up at once.
 */
#include "session/negotiation.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

// The extra text is raw JSON members without a leading comma; a hello that fails to parse must not
// be passed.
ParsedHello hello(const std::string& extra) {
  std::string text = R"({"type":"hello","pixelsWide":1920,"pixelsHigh":1080)" +
                     (extra.empty() ? "" : "," + extra) + "}";
  return *parse_hello(*parse_json(text));
}

TEST(Negotiation, ChoosesTheLargestOperatingPoint) {
  struct Case {
    std::uint32_t w, h;
    std::string hello_keys;
    std::uint8_t quality;
    OperatingPoint expected;
  };
  // Both entries allow the same pixel rate, 1920 x 1080 x 7 = 960 x 540 x 28 = 14,515,200, so list
  // order decides: the later entry wins the tie.
  const std::string two_caps_a =
      R"("videoCaps":[{"codec":"h264","maxWidth":1920,"maxHeight":1080,"maxFrameRate":7},)"
      R"({"codec":"h264","maxWidth":960,"maxHeight":540,"maxFrameRate":28}])";
  const std::string two_caps_b =
      R"("videoCaps":[{"codec":"h264","maxWidth":960,"maxHeight":540,"maxFrameRate":28},)"
      R"({"codec":"h264","maxWidth":1920,"maxHeight":1080,"maxFrameRate":7}])";
  // At quality 60 the bitrate is 0.45 bits per pixel: 1280 x 720 x 30 x 0.45 / 1000 gives 12441.
  // Full HD at 30 would give 27993 and is capped at 20000, and tiny results rise to 1000. Sizes
  // shrink in proportion and round down to even numbers, with 2 as the minimum, and are not
  // enlarged. A frame rate of 0 becomes 1.
  for (const Case& c : {
           Case{2560, 1440, "", 60, {1920, 1080, 30, 20000}},
           Case{1920, 1200, "", 60, {1728, 1080, 30, 20000}},
           Case{1366, 768, "", 60, {1366, 768, 30, 14162}},
           Case{1365, 767, "", 60, {1364, 766, 30, 14105}},
           Case{1, 1, "", 60, {2, 2, 30, 1000}},
           Case{2000, 2000, "", 60, {1080, 1080, 30, 15746}},
           Case{1920, 1080, two_caps_a, 60, {960, 540, 28, 6531}},
           Case{1920, 1080, two_caps_b, 60, {1920, 1080, 7, 6531}},
           Case{1920, 1080, R"("videoCaps":[{"codec":"H264","maxWidth":640}])", 60, {1920, 1080, 30, 20000}},
           Case{1920, 1080, R"("displayMaxFrameRate":0)", 60, {1920, 1080, 1, 1000}},
           Case{1920, 1080, R"("displayMaxFrameRate":60)", 60, {1920, 1080, 30, 20000}},
           Case{1920, 1080, R"("videoCaps":[{"codec":"h264","maxFrameRate":0}])", 60, {1920, 1080, 1, 1000}},
           Case{1920, 1080, R"("maxEncodeWide":1,"maxEncodeHigh":10000)", 60, {2, 2, 30, 1000}},
           Case{1280, 720, R"("maxEncodeWide":10000)", 60, {1280, 720, 30, 12441}},
           Case{1280, 720, "", 0, {1280, 720, 30, 6912}},
           Case{1280, 720, "", 20, {1280, 720, 30, 6912}},
           Case{1280, 720, "", 95, {1280, 720, 30, 16588}},
           Case{1280, 720, R"("maxEncodeWide":1920.0,"videoCaps":{"codec":"h264"})", 60, {1280, 720, 30, 12441}},
       }) {
    auto op = negotiate_operating_point(c.w, c.h, hello(c.hello_keys), c.quality);
    ASSERT_TRUE(op.has_value()) << c.w << "x" << c.h << " " << c.hello_keys;
    EXPECT_EQ(*op, c.expected) << c.w << "x" << c.h << " " << c.hello_keys << " -> " << op->width
                               << "x" << op->height << "@" << op->fps << " " << op->kbps;
  }
}

TEST(Negotiation, Failures) {
  EXPECT_EQ(negotiate_operating_point(0, 1080, hello(""), 60).error().message(),
            "Invalid source display size");
  EXPECT_EQ(negotiate_operating_point(1920, 0, hello(""), 60).error().message(),
            "Invalid source display size");
  // Unlike a frame rate of 0, a pixel rate of 0 is not raised and leaves no usable point.
  EXPECT_EQ(negotiate_operating_point(
                1920, 1080, hello(R"("videoCaps":[{"codec":"h264","maxPixelsPerSecond":0}])"), 60)
                .error()
                .message(),
            "No compatible H.264 operating point");
}

}  // namespace
}  // namespace zelvane

#include "win/encoder/encoder_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelvane::encoder {
namespace {

using ::testing::ElementsAre;

TEST(EncoderArithmetic, BitRateSaturatesAt32Bits) {
  struct Case {
    std::uint32_t kbps;
    std::uint32_t bps;
  };
  for (const Case c : {Case{0, 0}, Case{8000, 8'000'000}, Case{4'294'967, 4'294'967'000u},
                       Case{4'294'968, 0xFFFFFFFFu}, Case{0xFFFFFFFFu, 0xFFFFFFFFu}}) {
    EXPECT_EQ(bit_rate(c.kbps), c.bps) << c.kbps;
  }
}

TEST(EncoderArithmetic, GopAndSampleTiming) {
  EXPECT_EQ(gop_size(60), 240u);
  EXPECT_EQ(gop_size(0), 0u);
  EXPECT_EQ(gop_size(0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(sample_duration(60), 166'666u);
  EXPECT_EQ(sample_duration(30), 333'333u);
  EXPECT_EQ(sample_duration(1), 10'000'000u);
  EXPECT_EQ(sample_duration(0), 10'000'000u);  // a rate of 0 counts as 1
  EXPECT_EQ(sample_time(0), 0u);
  EXPECT_EQ(sample_time(1'234'567), 12'345'670u);
}

TEST(EncoderArithmetic, OutputBufferIsAtLeastOneNv12Image) {
  EXPECT_EQ(nv12_size(1920, 1080), 3'110'400u);
  EXPECT_EQ(output_buffer_size(0, 1920, 1080), 3'110'400u);
  EXPECT_EQ(output_buffer_size(4'000'000, 1920, 1080), 4'000'000u);
  EXPECT_EQ(output_buffer_size(100, 0, 0), 100u);
  EXPECT_EQ(nv12_size(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST(EncoderArithmetic, ProvidesSamplesFromEitherFlag) {
  EXPECT_FALSE(provides_samples(0));
  EXPECT_TRUE(provides_samples(0x100));
  EXPECT_TRUE(provides_samples(0x200));
  EXPECT_TRUE(provides_samples(0x307));
  EXPECT_FALSE(provides_samples(0x4FF));
}

TEST(EncoderArithmetic, PackPairPutsFirstValueHigh) {
  EXPECT_EQ(pack_pair(1920, 1080), 0x0000078000000438ull);
  EXPECT_EQ(pack_pair(1, 1), 0x0000000100000001ull);
}

TEST(AdapterLuidBlob, LowThenHighLittleEndianOnlyEightBytes) {
  const Bytes blob = {0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(luid_from_blob(blob), (AdapterLuid{0x12345678u, -2}));
  EXPECT_EQ(luid_from_blob(Bytes{1, 0, 0, 0, 0, 0, 0, 0}), (AdapterLuid{1, 0}));
  EXPECT_EQ(luid_from_blob(Bytes(7, 0)), std::nullopt);
  EXPECT_EQ(luid_from_blob(Bytes(9, 0)), std::nullopt);
  EXPECT_EQ(luid_from_blob(Bytes{}), std::nullopt);
}

TEST(CodecSettings, LowDelayConstantRateNoBPictures) {
  const auto values = codec_settings(EncoderConfig{1920, 1080, 60, 4'294'968});
  EXPECT_THAT(values, ElementsAre(CodecValue{CodecProperty::low_latency_mode, true, 1},
                                  CodecValue{CodecProperty::rate_control_mode, false, 0},
                                  CodecValue{CodecProperty::mean_bit_rate, false, 0xFFFFFFFFu},
                                  CodecValue{CodecProperty::b_picture_count, false, 0},
                                  CodecValue{CodecProperty::gop_size, false, 240}));
}

TEST(VideoTypeAttributes, SizeRateAndColourInOrder) {
  const auto attrs = video_type_attributes(EncoderConfig{1280, 720, 30, 5000});
  EXPECT_THAT(
      attrs, ElementsAre(
                 TypeAttributeValue{TypeAttribute::frame_size, true, pack_pair(1280, 720), true},
                 TypeAttributeValue{TypeAttribute::frame_rate, true, pack_pair(30, 1), true},
                 TypeAttributeValue{TypeAttribute::pixel_aspect_ratio, true, pack_pair(1, 1), true},
                 TypeAttributeValue{TypeAttribute::interlace_mode, false, 2, true},
                 TypeAttributeValue{TypeAttribute::yuv_matrix, false, 1, false},
                 TypeAttributeValue{TypeAttribute::nominal_range, false, 2, false},
                 TypeAttributeValue{TypeAttribute::primaries, false, 2, false},
                 TypeAttributeValue{TypeAttribute::transfer_function, false, 5, false}));
}

TEST(EncoderTexts, LineAndName) {
  EXPECT_EQ(encoder_line("HW H264", EncoderPass::hardware, true),
            "encoder: HW H264 (hardware, async)");
  EXPECT_EQ(encoder_line("SW", EncoderPass::software, false), "encoder: SW (software, sync)");
  EXPECT_EQ(display_name(std::nullopt), "unknown MFT");
  EXPECT_EQ(display_name(std::string("X")), "X");
}

TEST(Nv12Copy, DropsRowPadding) {
  // 4 x 2 image with a pitch of 6: Y rows then one interleaved UV row; 'p' is padding.
  const std::uint8_t src[] = {'a', 'b', 'c', 'd', 'p', 'p',  //
                              'e', 'f', 'g', 'h', 'p', 'p',  //
                              'u', 'v', 'u', 'v', 'p', 'p'};
  Bytes dst(nv12_size(4, 2), 0);
  ASSERT_TRUE(copy_nv12(dst, src, 6, 4, 2));
  EXPECT_EQ(std::string(dst.begin(), dst.end()), "abcdefghuvuv");
}

TEST(Nv12Copy, RefusesShortPitchOrBuffer) {
  const std::uint8_t src[18] = {};
  Bytes dst(12, 0x55);
  EXPECT_FALSE(copy_nv12(dst, src, 3, 4, 2));
  Bytes small(11, 0x55);
  EXPECT_FALSE(copy_nv12(small, src, 6, 4, 2));
  EXPECT_EQ(dst, Bytes(12, 0x55));
}

const Bytes kHeader = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE};

struct OutputCase {
  std::string name;
  RawOutput raw;
  Bytes header;
  std::optional<EncodedFrame> expected;
};

class OutputFinishing : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputFinishing, DetectsKeyFramesAndNormalises) {
  const OutputCase& c = GetParam();
  const auto frame = finish_output(c.raw, c.header);
  ASSERT_EQ(frame.has_value(), c.expected.has_value());
  if (frame) {
    EXPECT_EQ(frame->data, c.expected->data);
    EXPECT_EQ(frame->keyframe, c.expected->keyframe);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputFinishing,
    ::testing::Values(
        // Zero bytes is "no frame this time", never an empty access unit.
        OutputCase{"empty", {{}, 1}, kHeader, std::nullopt},
        OutputCase{
            "idr_gets_header",
            {{0, 0, 1, 0x65, 0x88}, std::nullopt},
            kHeader,
            EncodedFrame{{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x88},
                         true}},
        // The clean point marks a key frame even when the slices say otherwise.
        OutputCase{
            "clean_point",
            {{0, 0, 0, 1, 0x41, 0x9A}, 1},
            kHeader,
            EncodedFrame{{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x41, 0x9A},
                         true}},
        // A clean point of 0 leaves the decision to the slices.
        OutputCase{"clean_point_zero_idr",
                   {{0, 0, 0, 1, 0x65}, 0},
                   Bytes{},
                   EncodedFrame{{0, 0, 0, 1, 0x65}, true}},
        OutputCase{"delta_frame",
                   {{0, 0, 1, 0x41, 0x9A, 0, 0, 1, 0x41}, 0},
                   kHeader,
                   EncodedFrame{{0, 0, 0, 1, 0x41, 0x9A, 0, 0, 0, 1, 0x41}, false}},
        OutputCase{
            "key_with_sets",
            {{0, 0, 1, 0x67, 0x64, 0, 0, 1, 0x68, 0, 0, 1, 0x65}, 1},
            kHeader,
            EncodedFrame{{0, 0, 0, 1, 0x67, 0x64, 0, 0, 0, 1, 0x68, 0, 0, 0, 1, 0x65}, true}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zelvane::encoder

/*
 * Computes the rates, times, sizes and attribute tables an H.264 transform is set up with, packs
 * pitched NV12 rows, and turns raw output into finished frames. The functions depend on their
 * arguments alone and share no state, so they need no order of calls. Rates and sizes that could
 * pass 32 bits are formed in 64 bits and clamped by one helper. The NV12 size links several of
 * them: it is the floor for output buffers and the bound checked before an image is copied.
 */
#include "win/encoder/encoder_rules.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "annexb/annexb.h"

namespace zelvane::encoder {
namespace {

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// Clamps where a plain cast would wrap: 5,000,000 kbps is 5,000,000,000 bits per second, which
// becomes 4,294,967,295 and not 705,032,704.
std::uint32_t saturate(std::uint64_t v) { return static_cast<std::uint32_t>(std::min(v, kMax32)); }

// MF_MT_INTERLACE_MODE, MF_MT_YUV_MATRIX, MF_MT_VIDEO_NOMINAL_RANGE, MF_MT_VIDEO_PRIMARIES and
// MF_MT_TRANSFER_FUNCTION values.
constexpr std::uint32_t kInterlaceProgressive = 2;
constexpr std::uint32_t kTransferMatrixBt709 = 1;
constexpr std::uint32_t kNominalRange16To235 = 2;
constexpr std::uint32_t kPrimariesBt709 = 2;
constexpr std::uint32_t kTransferFunction709 = 5;

}  // namespace

std::uint32_t bit_rate(std::uint32_t kbps) { return saturate(std::uint64_t{kbps} * 1000); }

std::uint32_t gop_size(std::uint32_t fps) { return saturate(std::uint64_t{fps} * 4); }

// The division drops the remainder, so 60 fps gives 166,666 units and sixty durations fall 40
// units short of a second.
std::uint64_t sample_duration(std::uint32_t fps) { return 10'000'000u / std::max(fps, 1u); }

std::uint64_t sample_time(std::uint64_t timestamp_us) { return timestamp_us * 10; }

std::uint32_t nv12_size(std::uint32_t width, std::uint32_t height) {
  // Widening width first keeps the product in 64 bits. 1920 x 1080 gives 2,073,600 luma bytes plus
  // half as many chroma bytes, 3,110,400 in total.
  return saturate(std::uint64_t{width} * height * 3 / 2);
}

std::uint32_t output_buffer_size(std::uint32_t stream_info_size, std::uint32_t width,
                                 std::uint32_t height) {
  // A transform may report a small size or 0; the buffer still holds one uncompressed image.
  return std::max(stream_info_size, nv12_size(width, height));
}

bool provides_samples(std::uint32_t output_stream_flags) {
  return (output_stream_flags & kProvidesSamplesFlags) != 0;
}

std::optional<AdapterLuid> luid_from_blob(std::span<const std::uint8_t> blob) {
  if (blob.size() != 8) return std::nullopt;
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  // Walks from the most significant byte down, so the bytes 78 56 34 12 build 0x12345678 whatever
  // the byte order of the host.
  for (int i = 3; i >= 0; --i) {
    low = (low << 8) | blob[static_cast<std::size_t>(i)];
    high = (high << 8) | blob[static_cast<std::size_t>(4 + i)];
  }
  return AdapterLuid{low, static_cast<std::int32_t>(high)};
}

std::vector<CodecValue> codec_settings(const EncoderConfig& config) {
  return {
      {CodecProperty::low_latency_mode, true, 1},
      {CodecProperty::rate_control_mode, false, 0},  // constant bit rate
      {CodecProperty::mean_bit_rate, false, bit_rate(config.kbps)},
      {CodecProperty::b_picture_count, false, 0},
      {CodecProperty::gop_size, false, gop_size(config.fps)},
  };
}

std::vector<TypeAttributeValue> video_type_attributes(const EncoderConfig& config) {
  return {
      {TypeAttribute::frame_size, true, pack_pair(config.width, config.height), true},
      {TypeAttribute::frame_rate, true, pack_pair(config.fps, 1), true},
      {TypeAttribute::pixel_aspect_ratio, true, pack_pair(1, 1), true},
      {TypeAttribute::interlace_mode, false, kInterlaceProgressive, true},
      {TypeAttribute::yuv_matrix, false, kTransferMatrixBt709, false},
      {TypeAttribute::nominal_range, false, kNominalRange16To235, false},
      {TypeAttribute::primaries, false, kPrimariesBt709, false},
      {TypeAttribute::transfer_function, false, kTransferFunction709, false},
  };
}

std::string encoder_line(std::string_view name, EncoderPass pass, bool async) {
  std::string line = "encoder: ";
  line += name;
  line += pass == EncoderPass::hardware ? " (hardware, " : " (software, ";
  line += async ? "async)" : "sync)";
  return line;
}

std::string display_name(const std::optional<std::string>& friendly_name) {
  return friendly_name ? *friendly_name : std::string("unknown MFT");
}

bool copy_nv12(std::span<std::uint8_t> dst, const std::uint8_t* src, std::size_t row_pitch,
               std::uint32_t width, std::uint32_t height) {
  if (row_pitch < width || dst.size() < nv12_size(width, height)) return false;
  std::uint8_t* out = dst.data();
  for (std::uint32_t row = 0; row < height; ++row) {
    std::memcpy(out, src + row * row_pitch, width);
    out += width;
  }
  // One UV row serves two luma rows and is also width bytes long, because U and V samples
  // alternate at half the horizontal resolution.
  const std::uint8_t* uv = src + std::size_t{height} * row_pitch;
  for (std::uint32_t row = 0; row < height / 2; ++row) {
    std::memcpy(out, uv + row * row_pitch, width);
    out += width;
  }
  return true;
}

std::optional<EncodedFrame> finish_output(RawOutput output,
                                          std::span<const std::uint8_t> sequence_header) {
  if (output.data.empty()) return std::nullopt;
  // A clean point that is missing or zero does not settle the matter: the bytes are then searched.
  // This must run before output.data is moved from.
  const bool keyframe =
      (output.clean_point && *output.clean_point != 0) || annexb::is_keyframe(output.data);
  Bytes data = std::move(output.data);
  if (keyframe) data = annexb::insert_parameter_sets(std::move(data), sequence_header);
  return EncodedFrame{annexb::normalize_start_codes(std::move(data)), keyframe};
}

}  // namespace zelvane::encoder

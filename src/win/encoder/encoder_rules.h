// The arithmetic and the fixed choices of the H.264 encoder, as plain functions so they are
// tested without Media Foundation: rates and sizes in the units the transform wants, the codec
// properties and media-type attributes in the order they are set, the adapter check, the pitched
// NV12 copy of the software path, and what becomes of the bytes a transform gives out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/bytes.h"
#include "win/encoder/encoder_types.h"

namespace zelvane::encoder {

using zelvane::Bytes;

// HRESULTs as the 32-bit values Windows defines them, so they compare the same on every
// platform; negative means failure.
using Hresult = std::int32_t;
namespace hr {
inline constexpr Hresult kOk = 0;
inline constexpr Hresult kPointer = static_cast<Hresult>(0x80004003u);
inline constexpr Hresult kFail = static_cast<Hresult>(0x80004005u);
inline constexpr Hresult kNoEventsAvailable = static_cast<Hresult>(0xC00D3E80u);
inline constexpr Hresult kTransformStreamChange = static_cast<Hresult>(0xC00D6D61u);
inline constexpr Hresult kTransformNeedMoreInput = static_cast<Hresult>(0xC00D6D72u);
}  // namespace hr

// Media event types of an asynchronous transform.
inline constexpr std::uint32_t kEventError = 1;
inline constexpr std::uint32_t kEventNeedInput = 601;
inline constexpr std::uint32_t kEventHaveOutput = 602;

// MFT_OUTPUT_STREAM_PROVIDES_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES.
inline constexpr std::uint32_t kProvidesSamplesFlags = 0x300;

struct AdapterLuid {
  std::uint32_t low = 0;
  std::int32_t high = 0;
  bool operator==(const AdapterLuid&) const = default;
};

enum class EncoderPass { hardware, software };

// kbps x 1000, or 0xFFFFFFFF when that does not fit in 32 bits.
std::uint32_t bit_rate(std::uint32_t kbps);
// A key frame every four seconds at the nominal rate (saturating, like the bit rate).
std::uint32_t gop_size(std::uint32_t fps);
// In 100-nanosecond units; a rate of 0 counts as 1.
std::uint64_t sample_duration(std::uint32_t fps);
std::uint64_t sample_time(std::uint64_t timestamp_us);
// Bytes of one NV12 image, saturating at 0xFFFFFFFF.
std::uint32_t nv12_size(std::uint32_t width, std::uint32_t height);
// What ProcessOutput gets to write into when the transform does not bring its own samples.
std::uint32_t output_buffer_size(std::uint32_t stream_info_size, std::uint32_t width,
                                 std::uint32_t height);
bool provides_samples(std::uint32_t output_stream_flags);

// Two 32-bit values in one UINT64 attribute, the first in the high half (frame size, rates).
constexpr std::uint64_t pack_pair(std::uint32_t high, std::uint32_t low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// The MFT_ENUM_ADAPTER_LUID blob: the low part, then the high part, little-endian. Anything but
// eight bytes is unreadable.
std::optional<AdapterLuid> luid_from_blob(std::span<const std::uint8_t> blob);

enum class CodecProperty {
  low_latency_mode,
  rate_control_mode,
  mean_bit_rate,
  b_picture_count,
  gop_size,
};

struct CodecValue {
  CodecProperty property;
  bool is_bool = false;  // VT_BOOL (value 0 or 1), else VT_UI4
  std::uint32_t value = 0;
  bool operator==(const CodecValue&) const = default;
};

// Low delay at a constant bit rate, no B pictures, in the order they are set.
std::vector<CodecValue> codec_settings(const EncoderConfig& config);

enum class TypeAttribute {
  frame_size,
  frame_rate,
  pixel_aspect_ratio,
  interlace_mode,
  yuv_matrix,
  nominal_range,
  primaries,
  transfer_function,
};

struct TypeAttributeValue {
  TypeAttribute attribute;
  bool is_uint64 = false;  // else UINT32
  std::uint64_t value = 0;
  // A failure to set a required attribute rejects the media type; the colour description is
  // best effort.
  bool required = false;
  bool operator==(const TypeAttributeValue&) const = default;
};

std::vector<TypeAttributeValue> video_type_attributes(const EncoderConfig& config);

inline constexpr std::uint32_t kH264ProfileHigh = 100;

// The line a created encoder writes to standard error.
std::string encoder_line(std::string_view name, EncoderPass pass, bool async);

// The friendly name of a transform, or the stand-in when it has none.
std::string display_name(const std::optional<std::string>& friendly_name);

// Copies a mapped NV12 texture (rows row_pitch bytes apart, the UV plane starting at row
// `height`) into a tight buffer of nv12_size(width, height) bytes. Returns false, copying
// nothing, when the pitch is below the width or dst is too small.
bool copy_nv12(std::span<std::uint8_t> dst, const std::uint8_t* src, std::size_t row_pitch,
               std::uint32_t width, std::uint32_t height);

// One output as the transform gave it.
struct RawOutput {
  Bytes data;
  // MFSampleExtension_CleanPoint, when the sample carries it.
  std::optional<std::uint32_t> clean_point;
};

// Key-frame detection, parameter sets in front of a key frame, four-byte start codes. An output
// of zero bytes is no access unit: nothing is returned, so the stream never carries an empty
// frame.
std::optional<EncodedFrame> finish_output(RawOutput output,
                                          std::span<const std::uint8_t> sequence_header);

}  // namespace zelvane::encoder

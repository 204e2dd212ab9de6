// How the encoder drives a Media Foundation transform, written against two small interfaces so
// that every path runs natively with scripted fakes: the search over candidate transforms and
// the set-up of each (EncoderCandidate), and the synchronous and asynchronous encode loops
// (StreamingTransform, with a clock that tests control). encoder_win.cpp implements the
// interfaces with one or a few Media Foundation calls per step and makes no decisions itself.
//
// A step answers with the HRESULT of its call: the flow decides on a few codes (a stream change,
// no more input, no event yet) and turns the others into errors with the system's text through
// the host's windows_error.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "win/encoder/encoder_rules.h"

namespace zelvane::encoder {

template <class T>
using HrResult = std::expected<T, Hresult>;
using HrStatus = std::expected<void, Hresult>;

inline HrStatus hr_status(Hresult code) {
  if (code < 0) return std::unexpected(code);
  return {};
}

struct StreamIds {
  std::uint32_t input = 0;
  std::uint32_t output = 0;
};

struct OutputStreamInfo {
  std::uint32_t flags = 0;
  std::uint32_t size = 0;
};

enum class StreamSubtype { h264, nv12 };

// A video media type: major type video, the subtype, then in this order the average bit rate
// (when set), the attributes, and the profile (when set).
struct MediaTypeSpec {
  StreamSubtype subtype = StreamSubtype::nv12;
  std::optional<std::uint32_t> avg_bit_rate;
  std::vector<TypeAttributeValue> attributes;
  std::optional<std::uint32_t> profile;
};

// Which half of setting a media type failed: building it carries the Windows error alone,
// the transform refusing it carries the step's context.
enum class TypeStage { build, set };
struct TypeFailure {
  TypeStage stage = TypeStage::build;
  Hresult hr = hr::kFail;
};
using TypeStatus = std::expected<void, TypeFailure>;

// One transform that enumeration offered (an IMFActivate), and once activated the transform.
// The steps are called in the order they are declared; the hardware-only ones only in the
// hardware pass.
class EncoderCandidate {
 public:
  virtual ~EncoderCandidate() = default;

  virtual std::optional<std::string> friendly_name() = 0;
  // MFT_ENUM_ADAPTER_LUID; nothing when it cannot be read.
  virtual std::optional<Bytes> adapter_luid_blob() = 0;
  // ActivateObject; success without an object is E_POINTER.
  virtual HrStatus activate() = 0;
  // GetAttributes gave an attribute store; the next three use it.
  virtual bool has_attributes() = 0;
  // MF_TRANSFORM_ASYNC is non-zero (a failed read counts as zero).
  virtual bool async_attribute() = 0;
  virtual HrStatus unlock_async() = 0;
  virtual void set_low_latency() = 0;
  // Hardware only. false: the call succeeded without a manager.
  virtual HrResult<bool> create_device_manager() = 0;
  virtual HrStatus reset_device() = 0;
  virtual HrStatus set_d3d_manager() = 0;
  virtual HrResult<StreamIds> stream_ids() = 0;
  virtual bool has_codec_api() = 0;
  // Best effort: failures are ignored by the implementation.
  virtual void set_codec_value(const CodecValue& value) = 0;
  virtual TypeStatus set_output_type(std::uint32_t stream_id, const MediaTypeSpec& spec) = 0;
  virtual TypeStatus set_input_type(std::uint32_t stream_id, const MediaTypeSpec& spec) = 0;
  virtual HrResult<OutputStreamInfo> output_stream_info(std::uint32_t stream_id) = 0;
  virtual HrStatus begin_streaming() = 0;
  virtual HrStatus start_of_stream() = 0;
  // Asynchronous transforms only: IMFMediaEventGenerator.
  virtual HrStatus query_event_generator() = 0;
  // MF_MT_MPEG_SEQUENCE_HEADER of the current output type; empty on any failure.
  virtual Bytes read_sequence_header(std::uint32_t output_stream_id) = 0;
  // After a successful activation: ShutdownObject, so a rejected hardware transform gives its
  // session back now rather than when the activation object happens to be freed.
  virtual void shutdown() = 0;
};

// Enumeration (MFTEnumEx for NV12 to H.264). A failed enumeration is an empty list; null
// entries are already left out.
class CandidateSource {
 public:
  virtual ~CandidateSource() = default;
  virtual std::vector<std::unique_ptr<EncoderCandidate>> enumerate(EncoderPass pass) = 0;
};

// What the flow needs from around it.
struct EncoderHost {
  // The system's text of an HRESULT as an error (hresult_error on Windows).
  std::function<Error(Hresult)> windows_error;
  // One line to standard error, without its line feed.
  std::function<void(std::string_view)> write_line;
  // DRAVILEN_DEBUG is set: every rejected candidate is reported.
  bool debug = false;
};

// Everything later calls need to know about the transform that was set up.
struct TransformSetup {
  std::string name;
  EncoderPass pass = EncoderPass::software;
  bool async = false;
  bool has_codec_api = false;
  StreamIds ids;
  std::uint32_t output_buffer_size = 0;
  bool provides_samples = false;
  Bytes sequence_header;
};

// Runs the whole set-up on one candidate; an error rejects it.
Result<TransformSetup> set_up_candidate(EncoderCandidate& candidate, EncoderPass pass,
                                        AdapterLuid capture_adapter, const EncoderConfig& config,
                                        const EncoderHost& host);

struct SelectedEncoder {
  std::unique_ptr<EncoderCandidate> candidate;
  TransformSetup setup;
};

// Hardware transforms, then software ones; the first candidate that takes the whole set-up wins
// and its "encoder: " line is written. Otherwise the last rejection, or "no H.264 encoder found"
// when there was no candidate at all.
Result<SelectedEncoder> select_encoder(CandidateSource& source, AdapterLuid capture_adapter,
                                       const EncoderConfig& config, const EncoderHost& host);

// An event of an asynchronous transform: GetEvent's answer, then GetType's, then the event's
// status (GetStatus's own failure when it cannot be read).
struct TransformEvent {
  Hresult get_hr = hr::kOk;
  Hresult type_hr = hr::kOk;
  std::uint32_t type = 0;
  Hresult status = hr::kOk;
};

// The set-up transform while it streams. process_input submits the sample prepared for the
// current call.
class StreamingTransform {
 public:
  virtual ~StreamingTransform() = default;
  virtual HrStatus process_input(std::uint32_t input_stream_id) = 0;
  // One ProcessOutput into a sample of the transform's or of output_buffer_size bytes; a result
  // without a sample is E_POINTER.
  virtual HrResult<RawOutput> process_output(const TransformSetup& setup) = 0;
  // The first output type the transform offers now, made current.
  virtual HrStatus take_first_output_type(std::uint32_t output_stream_id) = 0;
  virtual Bytes read_sequence_header(std::uint32_t output_stream_id) = 0;
  virtual TransformEvent next_event() = 0;
  // MFT_MESSAGE_NOTIFY_END_OF_STREAM, then END_STREAMING; failures ignored.
  virtual void end_streaming() = 0;
  virtual void shutdown() = 0;
};

class EncoderClock {
 public:
  virtual ~EncoderClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

class SteadyEncoderClock : public EncoderClock {
 public:
  std::chrono::steady_clock::time_point now() override;
  void sleep_for(std::chrono::milliseconds duration) override;
};

// How long one call waits for an asynchronous transform, polling its events every millisecond.
inline constexpr std::chrono::milliseconds kAsyncDeadline{200};
// A transform that keeps announcing stream changes within one output is broken; this many are
// taken before the output fails.
inline constexpr int kMaxStreamChangesPerOutput = 4;

// What persists between encode calls.
struct EncoderState {
  TransformSetup setup;
  // METransformNeedInput events received and not yet answered with a sample.
  std::uint32_t pending_input_requests = 0;
};

using EncodeResult = Result<std::optional<EncodedFrame>>;

// The prepared sample of this call goes in; at most one access unit comes out.
EncodeResult encode_sync(StreamingTransform& transform, EncoderState& state,
                         const EncoderHost& host);
EncodeResult encode_async(StreamingTransform& transform, EncoderState& state, EncoderClock& clock,
                          const EncoderHost& host);

// After a stream change: the first offered output type, and its sequence header when it has one.
Status renegotiate_output(StreamingTransform& transform, EncoderState& state,
                          const EncoderHost& host);

// Ends streaming and shuts the transform down; pending output is discarded.
void release_transform(StreamingTransform& transform);

}  // namespace zelvane::encoder

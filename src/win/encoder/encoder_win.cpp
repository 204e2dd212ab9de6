// The Media Foundation side of the encoder: each step of encoder_flow.h as one or a few calls.
// The order of the steps, what a failure means and what the texts say are decided there.
#include <codecapi.h>
#include <d3d11.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <strmif.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "win/common/wide.h"
#include "win/common/win_error.h"
#include "win/encoder/encoder.h"
#include "win/encoder/encoder_flow.h"
#include "win/encoder/input_buffer.h"

namespace zelvane {
namespace {

using encoder::Bytes;
using encoder::hr_status;
using encoder::HrResult;
using encoder::HrStatus;
using Microsoft::WRL::ComPtr;

static_assert(encoder::hr::kPointer == E_POINTER);
static_assert(encoder::hr::kNoEventsAvailable == MF_E_NO_EVENTS_AVAILABLE);
static_assert(encoder::hr::kTransformStreamChange == MF_E_TRANSFORM_STREAM_CHANGE);
static_assert(encoder::hr::kTransformNeedMoreInput == MF_E_TRANSFORM_NEED_MORE_INPUT);
static_assert(encoder::kEventError == MEError);
static_assert(encoder::kEventNeedInput == METransformNeedInput);
static_assert(encoder::kEventHaveOutput == METransformHaveOutput);
static_assert(encoder::kProvidesSamplesFlags ==
              (MFT_OUTPUT_STREAM_PROVIDES_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES));

// MinGW's headers do not declare it.
const GUID kMftEnumAdapterLuid = {
    0x1d39518c, 0xe220, 0x4da8, {0xa0, 0x7f, 0xba, 0x17, 0x25, 0x52, 0xd6, 0xb1}};

// From the STATIC_ forms, so nothing depends on which codec-API GUIDs a library exports.
const GUID kCodecLowLatencyMode = {STATIC_CODECAPI_AVLowLatencyMode};
const GUID kCodecRateControlMode = {STATIC_CODECAPI_AVEncCommonRateControlMode};
const GUID kCodecMeanBitRate = {STATIC_CODECAPI_AVEncCommonMeanBitRate};
const GUID kCodecBPictureCount = {STATIC_CODECAPI_AVEncMPVDefaultBPictureCount};
const GUID kCodecGopSize = {STATIC_CODECAPI_AVEncMPVGOPSize};
const GUID kCodecForceKeyFrame = {STATIC_CODECAPI_AVEncVideoForceKeyFrame};

const GUID& codec_guid(encoder::CodecProperty property) {
  switch (property) {
    case encoder::CodecProperty::low_latency_mode:
      return kCodecLowLatencyMode;
    case encoder::CodecProperty::rate_control_mode:
      return kCodecRateControlMode;
    case encoder::CodecProperty::mean_bit_rate:
      return kCodecMeanBitRate;
    case encoder::CodecProperty::b_picture_count:
      return kCodecBPictureCount;
    case encoder::CodecProperty::gop_size:
      break;
  }
  return kCodecGopSize;
}

const GUID& attribute_guid(encoder::TypeAttribute attribute) {
  switch (attribute) {
    case encoder::TypeAttribute::frame_size:
      return MF_MT_FRAME_SIZE;
    case encoder::TypeAttribute::frame_rate:
      return MF_MT_FRAME_RATE;
    case encoder::TypeAttribute::pixel_aspect_ratio:
      return MF_MT_PIXEL_ASPECT_RATIO;
    case encoder::TypeAttribute::interlace_mode:
      return MF_MT_INTERLACE_MODE;
    case encoder::TypeAttribute::yuv_matrix:
      return MF_MT_YUV_MATRIX;
    case encoder::TypeAttribute::nominal_range:
      return MF_MT_VIDEO_NOMINAL_RANGE;
    case encoder::TypeAttribute::primaries:
      return MF_MT_VIDEO_PRIMARIES;
    case encoder::TypeAttribute::transfer_function:
      break;
  }
  return MF_MT_TRANSFER_FUNCTION;
}

HRESULT set_codec_uint32(ICodecAPI* api, const GUID& property, bool is_bool, std::uint32_t value) {
  VARIANT v;
  VariantInit(&v);
  if (is_bool) {
    v.vt = VT_BOOL;
    v.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    v.vt = VT_UI4;
    v.ulVal = value;
  }
  const HRESULT hr = api->SetValue(&property, &v);
  VariantClear(&v);
  return hr;
}

// The common video attributes; the HRESULT of the first required one that fails.
HRESULT set_video_type_attributes(IMFMediaType* type,
                                  const std::vector<encoder::TypeAttributeValue>& attributes) {
  for (const auto& a : attributes) {
    const GUID& key = attribute_guid(a.attribute);
    const HRESULT hr = a.is_uint64 ? type->SetUINT64(key, a.value)
                                   : type->SetUINT32(key, static_cast<UINT32>(a.value));
    if (FAILED(hr) && a.required) return hr;
  }
  return S_OK;
}

HrResult<ComPtr<IMFMediaType>> build_media_type(const encoder::MediaTypeSpec& spec) {
  ComPtr<IMFMediaType> type;
  HRESULT hr = MFCreateMediaType(&type);
  if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  if (SUCCEEDED(hr)) {
    hr = type->SetGUID(MF_MT_SUBTYPE, spec.subtype == encoder::StreamSubtype::h264
                                          ? MFVideoFormat_H264
                                          : MFVideoFormat_NV12);
  }
  if (SUCCEEDED(hr) && spec.avg_bit_rate)
    hr = type->SetUINT32(MF_MT_AVG_BITRATE, *spec.avg_bit_rate);
  if (SUCCEEDED(hr)) hr = set_video_type_attributes(type.Get(), spec.attributes);
  if (SUCCEEDED(hr) && spec.profile) hr = type->SetUINT32(MF_MT_MPEG2_PROFILE, *spec.profile);
  if (FAILED(hr)) return std::unexpected(hr);
  return type;
}

// One activation object from MFTEnumEx and, once activated, its transform. The same object
// serves the set-up steps and then the streaming calls of the encoder that keeps it.
class MfTransform final : public encoder::EncoderCandidate, public encoder::StreamingTransform {
 public:
  MfTransform(ComPtr<IMFActivate> activate, ID3D11Device* device)
      : activate_(std::move(activate)), device_(device) {}
  ~MfTransform() override { shutdown(); }

  std::optional<std::string> friendly_name() override {
    UINT32 length = 0;
    if (FAILED(activate_->GetStringLength(MFT_FRIENDLY_NAME_Attribute, &length))) return {};
    std::wstring text(std::size_t{length} + 1, L'\0');
    if (FAILED(
            activate_->GetString(MFT_FRIENDLY_NAME_Attribute, text.data(), length + 1, &length))) {
      return {};
    }
    return win::utf8_from_wide(text.data(), length);
  }

  std::optional<Bytes> adapter_luid_blob() override {
    UINT32 size = 0;
    if (FAILED(activate_->GetBlobSize(kMftEnumAdapterLuid, &size))) return {};
    Bytes blob(size);
    if (FAILED(activate_->GetBlob(kMftEnumAdapterLuid, blob.data(), size, &size))) return {};
    blob.resize(size);
    return blob;
  }

  HrStatus activate() override {
    const HRESULT hr = activate_->ActivateObject(IID_PPV_ARGS(&transform_));
    if (FAILED(hr)) return std::unexpected(hr);
    activated_ = true;
    if (!transform_) return std::unexpected(E_POINTER);
    return {};
  }

  bool has_attributes() override {
    return SUCCEEDED(transform_->GetAttributes(&attributes_)) && attributes_;
  }
  bool async_attribute() override {
    UINT32 async = 0;
    if (FAILED(attributes_->GetUINT32(MF_TRANSFORM_ASYNC, &async))) return false;
    return async != 0;
  }
  HrStatus unlock_async() override {
    return hr_status(attributes_->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, TRUE));
  }
  void set_low_latency() override { attributes_->SetUINT32(MF_LOW_LATENCY, TRUE); }

  HrResult<bool> create_device_manager() override {
    const HRESULT hr = MFCreateDXGIDeviceManager(&reset_token_, &manager_);
    if (FAILED(hr)) return std::unexpected(hr);
    return manager_ != nullptr;
  }
  HrStatus reset_device() override {
    return hr_status(manager_->ResetDevice(device_.Get(), reset_token_));
  }
  HrStatus set_d3d_manager() override {
    return hr_status(transform_->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER,
                                                reinterpret_cast<ULONG_PTR>(manager_.Get())));
  }

  HrResult<encoder::StreamIds> stream_ids() override {
    DWORD input = 0;
    DWORD output = 0;
    const HRESULT hr = transform_->GetStreamIDs(1, &input, 1, &output);
    if (FAILED(hr)) return std::unexpected(hr);
    return encoder::StreamIds{input, output};
  }

  // strmif.h gives ICodecAPI no __uuidof, so its IID comes from strmiids.
  bool has_codec_api() override {
    return SUCCEEDED(transform_->QueryInterface(
               IID_ICodecAPI, reinterpret_cast<void**>(codec_api_.ReleaseAndGetAddressOf()))) &&
           codec_api_;
  }
  void set_codec_value(const encoder::CodecValue& value) override {
    set_codec_uint32(codec_api_.Get(), codec_guid(value.property), value.is_bool, value.value);
  }

  encoder::TypeStatus set_output_type(std::uint32_t stream_id,
                                      const encoder::MediaTypeSpec& spec) override {
    return set_type(spec,
                    [&](IMFMediaType* t) { return transform_->SetOutputType(stream_id, t, 0); });
  }
  encoder::TypeStatus set_input_type(std::uint32_t stream_id,
                                     const encoder::MediaTypeSpec& spec) override {
    return set_type(spec,
                    [&](IMFMediaType* t) { return transform_->SetInputType(stream_id, t, 0); });
  }

  HrResult<encoder::OutputStreamInfo> output_stream_info(std::uint32_t stream_id) override {
    MFT_OUTPUT_STREAM_INFO info{};
    const HRESULT hr = transform_->GetOutputStreamInfo(stream_id, &info);
    if (FAILED(hr)) return std::unexpected(hr);
    return encoder::OutputStreamInfo{info.dwFlags, info.cbSize};
  }

  HrStatus begin_streaming() override {
    return hr_status(transform_->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0));
  }
  HrStatus start_of_stream() override {
    return hr_status(transform_->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0));
  }
  HrStatus query_event_generator() override {
    const HRESULT hr = transform_.As(&events_);
    if (FAILED(hr)) return std::unexpected(hr);
    if (!events_) return std::unexpected(E_POINTER);
    return {};
  }

  Bytes read_sequence_header(std::uint32_t output_stream_id) override {
    ComPtr<IMFMediaType> type;
    UINT32 size = 0;
    if (FAILED(transform_->GetOutputCurrentType(output_stream_id, &type)) || !type ||
        FAILED(type->GetBlobSize(MF_MT_MPEG_SEQUENCE_HEADER, &size))) {
      return {};
    }
    Bytes header(size);
    if (FAILED(type->GetBlob(MF_MT_MPEG_SEQUENCE_HEADER, header.data(), size, &size))) return {};
    header.resize(size);
    return header;
  }

  void shutdown() override {
    events_.Reset();
    codec_api_.Reset();
    attributes_.Reset();
    input_sample_.Reset();
    transform_.Reset();
    manager_.Reset();
    // The transform is gone only once the activation object is shut down; a hardware encoder
    // counts it against its few concurrent sessions until then.
    if (activated_) activate_->ShutdownObject();
    activated_ = false;
  }

  // Streaming.

  void prepare_input(ComPtr<IMFSample> sample) { input_sample_ = std::move(sample); }
  ICodecAPI* codec_api() const { return codec_api_.Get(); }

  HrStatus process_input(std::uint32_t input_stream_id) override {
    return hr_status(transform_->ProcessInput(input_stream_id, input_sample_.Get(), 0));
  }

  HrResult<encoder::RawOutput> process_output(const encoder::TransformSetup& setup) override {
    ComPtr<IMFSample> own;
    if (!setup.provides_samples) {
      ComPtr<IMFMediaBuffer> buffer;
      HRESULT hr = MFCreateSample(&own);
      if (SUCCEEDED(hr)) hr = MFCreateMemoryBuffer(setup.output_buffer_size, &buffer);
      if (SUCCEEDED(hr)) hr = own->AddBuffer(buffer.Get());
      if (FAILED(hr)) return std::unexpected(hr);
    }
    MFT_OUTPUT_DATA_BUFFER out{};
    out.dwStreamID = setup.ids.output;
    out.pSample = own.Get();
    DWORD status = 0;
    const HRESULT hr = transform_->ProcessOutput(0, 1, &out, &status);
    if (out.pEvents) out.pEvents->Release();
    // A sample the transform put in is ours to release; our own stays owned by `own`.
    ComPtr<IMFSample> sample = own;
    if (out.pSample != nullptr && out.pSample != own.Get()) sample.Attach(out.pSample);
    if (FAILED(hr)) return std::unexpected(hr);
    if (!sample) return std::unexpected(E_POINTER);

    ComPtr<IMFMediaBuffer> contiguous;
    HRESULT step = sample->ConvertToContiguousBuffer(&contiguous);
    if (FAILED(step)) return std::unexpected(step);
    BYTE* data = nullptr;
    DWORD length = 0;
    step = contiguous->Lock(&data, nullptr, &length);
    if (FAILED(step)) return std::unexpected(step);
    encoder::RawOutput raw;
    raw.data.assign(data, data + length);
    contiguous->Unlock();
    UINT32 clean_point = 0;
    if (SUCCEEDED(sample->GetUINT32(MFSampleExtension_CleanPoint, &clean_point))) {
      raw.clean_point = clean_point;
    }
    return raw;
  }

  HrStatus take_first_output_type(std::uint32_t output_stream_id) override {
    ComPtr<IMFMediaType> type;
    const HRESULT hr = transform_->GetOutputAvailableType(output_stream_id, 0, &type);
    if (FAILED(hr)) return std::unexpected(hr);
    if (!type) return std::unexpected(E_POINTER);
    return hr_status(transform_->SetOutputType(output_stream_id, type.Get(), 0));
  }

  encoder::TransformEvent next_event() override {
    ComPtr<IMFMediaEvent> event;
    const HRESULT hr = events_->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event);
    if (FAILED(hr)) return {hr, S_OK, 0};
    if (!event) return {E_POINTER, S_OK, 0};
    MediaEventType type = 0;
    const HRESULT type_hr = event->GetType(&type);
    HRESULT status = S_OK;
    if (const HRESULT status_hr = event->GetStatus(&status); FAILED(status_hr)) status = status_hr;
    return {S_OK, type_hr, static_cast<std::uint32_t>(type), status};
  }

  void end_streaming() override {
    if (!transform_) return;
    transform_->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
    transform_->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
  }

 private:
  template <class Set>
  encoder::TypeStatus set_type(const encoder::MediaTypeSpec& spec, Set set) {
    auto type = build_media_type(spec);
    if (!type)
      return std::unexpected(encoder::TypeFailure{encoder::TypeStage::build, type.error()});
    const HRESULT hr = set(type->Get());
    if (FAILED(hr)) return std::unexpected(encoder::TypeFailure{encoder::TypeStage::set, hr});
    return {};
  }

  ComPtr<IMFActivate> activate_;
  ComPtr<ID3D11Device> device_;
  bool activated_ = false;
  ComPtr<IMFTransform> transform_;
  ComPtr<IMFAttributes> attributes_;
  ComPtr<IMFDXGIDeviceManager> manager_;
  UINT reset_token_ = 0;
  ComPtr<ICodecAPI> codec_api_;
  ComPtr<IMFMediaEventGenerator> events_;
  ComPtr<IMFSample> input_sample_;
};

class MfCandidateSource final : public encoder::CandidateSource {
 public:
  explicit MfCandidateSource(ID3D11Device* device) : device_(device) {}

  std::vector<std::unique_ptr<encoder::EncoderCandidate>> enumerate(
      encoder::EncoderPass pass) override {
    const MFT_REGISTER_TYPE_INFO input{MFMediaType_Video, MFVideoFormat_NV12};
    const MFT_REGISTER_TYPE_INFO output{MFMediaType_Video, MFVideoFormat_H264};
    const UINT32 flags = pass == encoder::EncoderPass::hardware
                             ? MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_SORTANDFILTER
                             : MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_SORTANDFILTER;
    IMFActivate** activates = nullptr;
    UINT32 count = 0;
    std::vector<std::unique_ptr<encoder::EncoderCandidate>> candidates;
    if (FAILED(MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, flags, &input, &output, &activates, &count)) ||
        activates == nullptr) {
      return candidates;
    }
    for (UINT32 i = 0; i < count; ++i) {
      if (activates[i] == nullptr) continue;
      ComPtr<IMFActivate> activate;
      activate.Attach(activates[i]);
      candidates.push_back(std::make_unique<MfTransform>(std::move(activate), device_));
    }
    CoTaskMemFree(activates);
    return candidates;
  }

 private:
  ID3D11Device* device_;
};

void write_stderr_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

encoder::EncoderHost make_host() {
  encoder::EncoderHost host;
  host.windows_error = [](encoder::Hresult hr) { return win::hresult_error(hr); };
  host.write_line = write_stderr_line;
  host.debug = std::getenv("DRAVILEN_DEBUG") != nullptr;
  return host;
}

// Once per process, never shut down: several sessions may create encoders at the same time, and
// one ending must not pull Media Foundation from under another.
void start_media_foundation() {
  static std::once_flag once;
  std::call_once(once, [] {
    const HRESULT hr = MFStartup(0x00020070, MFSTARTUP_FULL);
    if (FAILED(hr)) write_stderr_line("MFStartup failed: " + win::hresult_message(hr));
  });
}

// The dense Windows calls of one encode step: each failure returns the system's text at once.
#define ZELVANE_RETURN_IF_FAILED(call)                                                \
  do {                                                                                \
    const HRESULT zelvane_hr_ = (call);                                               \
    if (FAILED(zelvane_hr_)) return std::unexpected(win::hresult_error(zelvane_hr_)); \
  } while (0)

struct UnmapOnExit {
  ID3D11DeviceContext* context;
  ID3D11Resource* resource;
  ~UnmapOnExit() { context->Unmap(resource, 0); }
};

struct UnlockOnExit {
  IMFMediaBuffer* buffer;
  ~UnlockOnExit() { buffer->Unlock(); }
};

}  // namespace

Result<ComPtr<IMFMediaBuffer>> surface_input_buffer(ID3D11Texture2D* texture) {
  ComPtr<IMFMediaBuffer> buffer;
  ZELVANE_RETURN_IF_FAILED(
      MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture, 0, FALSE, &buffer));
  DWORD length = 0;
  ZELVANE_RETURN_IF_FAILED(buffer->GetMaxLength(&length));
  ZELVANE_RETURN_IF_FAILED(buffer->SetCurrentLength(length));
  return buffer;
}

struct Encoder::State {
  std::unique_ptr<MfTransform> transform;
  encoder::EncoderState flow;
  encoder::EncoderHost host;
  encoder::SteadyEncoderClock clock;
  ComPtr<ID3D11DeviceContext> context;
  ComPtr<ID3D11Texture2D> staging;  // software transforms only, made on first use
  EncoderConfig config;
  bool released = false;

  // A software transform reads system memory: the texture goes through a CPU-readable copy and
  // is repacked without the row padding of the mapping.
  Result<ComPtr<IMFMediaBuffer>> software_buffer(ID3D11Texture2D* texture) {
    if (!staging) {
      ComPtr<ID3D11Device> device;
      texture->GetDevice(&device);
      D3D11_TEXTURE2D_DESC desc{};
      desc.Width = config.width;
      desc.Height = config.height;
      desc.MipLevels = 1;
      desc.ArraySize = 1;
      desc.Format = DXGI_FORMAT_NV12;
      desc.SampleDesc.Count = 1;
      desc.Usage = D3D11_USAGE_STAGING;
      desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
      ZELVANE_RETURN_IF_FAILED(device->CreateTexture2D(&desc, nullptr, &staging));
    }
    context->CopyResource(staging.Get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ZELVANE_RETURN_IF_FAILED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped));
    UnmapOnExit unmap{context.Get(), staging.Get()};

    const DWORD size = encoder::nv12_size(config.width, config.height);
    ComPtr<IMFMediaBuffer> buffer;
    ZELVANE_RETURN_IF_FAILED(MFCreateMemoryBuffer(size, &buffer));
    BYTE* data = nullptr;
    ZELVANE_RETURN_IF_FAILED(buffer->Lock(&data, nullptr, nullptr));
    {
      UnlockOnExit unlock{buffer.Get()};
      if (!encoder::copy_nv12({data, size}, static_cast<const std::uint8_t*>(mapped.pData),
                              mapped.RowPitch, config.width, config.height)) {
        return std::unexpected(win::hresult_error(E_UNEXPECTED));
      }
    }
    ZELVANE_RETURN_IF_FAILED(buffer->SetCurrentLength(size));
    return buffer;
  }

  Result<ComPtr<IMFSample>> input_sample(ID3D11Texture2D* texture, std::uint64_t timestamp_us) {
    auto buffer = flow.setup.pass == encoder::EncoderPass::hardware ? surface_input_buffer(texture)
                                                                    : software_buffer(texture);
    if (!buffer) return std::unexpected(std::move(buffer.error()));
    ComPtr<IMFSample> sample;
    ZELVANE_RETURN_IF_FAILED(MFCreateSample(&sample));
    ZELVANE_RETURN_IF_FAILED(sample->AddBuffer(buffer->Get()));
    ZELVANE_RETURN_IF_FAILED(
        sample->SetSampleTime(static_cast<LONGLONG>(encoder::sample_time(timestamp_us))));
    ZELVANE_RETURN_IF_FAILED(
        sample->SetSampleDuration(static_cast<LONGLONG>(encoder::sample_duration(config.fps))));
    return sample;
  }
};

Result<Encoder> Encoder::create(ID3D11Device* device, std::uint32_t adapter_luid_low,
                                std::int32_t adapter_luid_high, const EncoderConfig& config) {
  start_media_foundation();
  if (device == nullptr) return std::unexpected(win::hresult_error(E_POINTER));

  auto state = std::make_unique<State>();
  state->host = make_host();
  state->config = config;
  MfCandidateSource source(device);
  auto selected =
      encoder::select_encoder(source, {adapter_luid_low, adapter_luid_high}, config, state->host);
  if (!selected) return std::unexpected(std::move(selected.error()));
  // The source only makes MfTransform candidates.
  state->transform.reset(static_cast<MfTransform*>(selected->candidate.release()));
  state->flow.setup = std::move(selected->setup);
  device->GetImmediateContext(&state->context);
  return Encoder(std::move(state));
}

Result<std::optional<EncodedFrame>> Encoder::encode(ID3D11Texture2D* texture,
                                                    std::uint64_t timestamp_us,
                                                    bool force_keyframe) {
  if (!state_ || state_->released) return fail("encoder is released");
  State& s = *state_;
  if (force_keyframe && s.transform->codec_api() != nullptr) {
    set_codec_uint32(s.transform->codec_api(), kCodecForceKeyFrame, false, 1);
  }
  auto sample = s.input_sample(texture, timestamp_us);
  if (!sample) return std::unexpected(std::move(sample.error()));
  s.transform->prepare_input(std::move(*sample));
  auto result = s.flow.setup.async ? encoder::encode_async(*s.transform, s.flow, s.clock, s.host)
                                   : encoder::encode_sync(*s.transform, s.flow, s.host);
  // An unsubmitted sample is dropped with its call.
  s.transform->prepare_input(nullptr);
  return result;
}

void Encoder::release() {
  if (!state_ || state_->released) return;
  state_->released = true;
  encoder::release_transform(*state_->transform);
  state_->transform.reset();
  state_->context.Reset();
  state_->staging.Reset();
}

const std::string& Encoder::name() const {
  static const std::string kNone;
  return state_ ? state_->flow.setup.name : kNone;
}

Encoder::Encoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Encoder::Encoder(Encoder&&) noexcept = default;
Encoder& Encoder::operator=(Encoder&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}
Encoder::~Encoder() { release(); }

}  // namespace zelvane

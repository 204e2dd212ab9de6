#include "win/capture/desktop_capture.h"

#include <d3d10.h>  // ID3D10Multithread
#include <d3d11_1.h>
#include <dxgi1_2.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "timing/short_sleep.h"
#include "win/capture/capture_calls.h"
#include "win/capture/capture_flow.h"
#include "win/capture/capture_rules.h"
#include "win/capture/compat_capture.h"
#include "win/capture/duplication_flow.h"
#include "win/common/win_error.h"

namespace zelvane::win {

using Microsoft::WRL::ComPtr;

namespace {

constexpr std::size_t kPoolSize = 6;

// Calls whose failure reads as the Windows error alone, without a context of their own.
constexpr const char* kNoContext = "";

HrFailure hr_failure(std::string context, HRESULT hr) {
  Error error = context.empty() ? hresult_error(hr) : hresult_error(std::move(context), hr);
  return HrFailure{std::move(error), static_cast<std::int32_t>(hr)};
}

// One check for every call that makes an object. A failure is the Windows error under context
// (alone for kNoContext). A call that reports success but leaves its object null has failed with
// E_POINTER, unless the call has a text of its own for that (when_null).
template <class T>
HrStatus checked(std::string context, HRESULT hr, const ComPtr<T>& made,
                 const char* when_null = nullptr) {
  if (SUCCEEDED(hr) && !made) {
    if (when_null != nullptr) return std::unexpected(HrFailure{Error(when_null), 0});
    hr = E_POINTER;
  }
  if (FAILED(hr)) return std::unexpected(hr_failure(std::move(context), hr));
  return {};
}

void write_diagnostic(const std::string& line) {
  if (!diagnostics_enabled()) return;
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
}

struct PoolEntry {
  ComPtr<ID3D11Texture2D> texture;
  ComPtr<ID3D11VideoProcessorOutputView> view;
};

}  // namespace

std::expected<ComPtr<ID3D11Texture2D>, HrFailure> created_texture(HRESULT hr,
                                                                  ComPtr<ID3D11Texture2D> texture) {
  if (auto made = checked(kNoContext, hr, texture, "CreateTexture2D returned nothing"); !made) {
    return std::unexpected(made.error());
  }
  return texture;
}

std::expected<ComPtr<ID3D11Texture2D>, HrFailure> create_texture(ID3D11Device* device,
                                                                 UINT width, UINT height,
                                                                 DXGI_FORMAT format, UINT bind,
                                                                 D3D11_USAGE usage, UINT cpu) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  desc.SampleDesc.Quality = 0;
  desc.Usage = usage;
  desc.BindFlags = bind;
  desc.CPUAccessFlags = cpu;
  desc.MiscFlags = 0;
  ComPtr<ID3D11Texture2D> texture;
  const HRESULT hr = device->CreateTexture2D(&desc, nullptr, &texture);
  return created_texture(hr, std::move(texture));
}

Result<ComPtr<ID3D11Texture2D>> frame_texture(IUnknown* resource) {
  ComPtr<ID3D11Texture2D> texture;
  const HRESULT hr = resource ? resource->QueryInterface(IID_PPV_ARGS(&texture)) : E_POINTER;
  if (auto made = checked(kNoContext, hr, texture); !made) {
    return std::unexpected(std::move(made.error().error));
  }
  return texture;
}

Result<LUID> adapter_luid(IDXGIAdapter1* adapter) {
  DXGI_ADAPTER_DESC1 desc{};
  if (HRESULT hr = adapter->GetDesc1(&desc); FAILED(hr)) {
    return std::unexpected(hresult_error(hr));
  }
  return desc.AdapterLuid;
}

// Every object of one open capture. It stays at one address for its whole life (the duplication
// flow calls back into it), while the DesktopCapture that owns it moves.
class DesktopCapture::State final : public CaptureSteps {
 public:
  ~State() override { release(); }

  Status open(const DisplayOutput& display, std::uint32_t width, std::uint32_t height,
              std::uint32_t fps, bool draw_cursor);
  Result<ComPtr<ID3D11Texture2D>> capture_frame(std::uint32_t timeout_ms, bool repeat);
  void release();

  HrStatus duplicate_output() override;
  DuplicationMode duplication_mode() override;
  HrStatus setup_video_processor(std::uint32_t desktop_width, std::uint32_t desktop_height,
                                 std::uint32_t rotation) override;
  void release_duplication() override;
  AcquiredFrame acquire_next_frame(std::uint32_t timeout_ms) override;
  std::optional<PointerShapeInfo> pointer_shape(std::span<std::uint8_t> buffer) override;
  Status copy_frame() override;
  void release_frame() override;
  Status produce_frame() override;
  Status create_compatible() override;
  Status create_device() override;
  void release_objects() override;
  void sleep_ms(std::uint32_t ms) override { short_sleep(std::chrono::milliseconds(ms)); }
  Error windows_error(std::int32_t hr) override { return hresult_error(hr); }
  void diagnostic(const std::string& line) override { write_diagnostic(line); }

  CaptureBackend backend = CaptureBackend::None;
  CaptureLease lease;
  CompatCapture compat;
  LUID luid{};
  // The output being captured: its adapter, and its desktop rectangle for GDI capture.
  ComPtr<IDXGIAdapter1> adapter;
  std::int32_t output_x = 0;
  std::int32_t output_y = 0;
  std::int32_t output_width = 0;
  std::int32_t output_height = 0;
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
  ComPtr<IDXGIOutput1> output;
  ComPtr<ID3D11VideoDevice> video_device;
  ComPtr<ID3D11VideoContext> video_context;
  ComPtr<IDXGIOutputDuplication> duplication;
  ComPtr<IDXGIResource> frame_resource;  // only between acquire and release of one frame
  ComPtr<ID3D11Texture2D> desktop_copy;
  ComPtr<ID3D11Texture2D> composition;
  ComPtr<ID3D11Texture2D> pointer_staging;
  ComPtr<ID3D11VideoProcessorEnumerator> enumerator;
  ComPtr<ID3D11VideoProcessor> processor;
  ComPtr<ID3D11VideoProcessorInputView> input_view;
  std::vector<PoolEntry> nv12_pool;
  std::size_t pool_position = 0;
  ComPtr<ID3D11Texture2D> produced;
  // Desktop size, rotation, has_frame, draw_cursor and the pointer, for both backends.
  DuplicationState flow;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;

 private:
  HrStatus create_textures(std::uint32_t desktop_width, std::uint32_t desktop_height,
                           ComPtr<ID3D11Texture2D>& new_composition);
  HrStatus create_processor(std::uint32_t desktop_width, std::uint32_t desktop_height,
                            ID3D11Texture2D* input,
                            ComPtr<ID3D11VideoProcessorEnumerator>& new_enumerator,
                            ComPtr<ID3D11VideoProcessor>& new_processor,
                            ComPtr<ID3D11VideoProcessorInputView>& new_input_view);
  HrStatus create_pool(ID3D11VideoProcessorEnumerator* for_enumerator,
                       std::vector<PoolEntry>& pool);
};

Status DesktopCapture::State::open(const DisplayOutput& display, std::uint32_t stream_width,
                                   std::uint32_t stream_height, std::uint32_t stream_fps,
                                   bool draw_cursor) {
  if (!display.adapter || !display.output) {
    return std::unexpected(hresult_error("Capture display", E_POINTER));
  }
  auto described = win::adapter_luid(display.adapter.Get());
  if (!described) return std::unexpected(std::move(described.error()));
  luid = *described;

  auto leased = CaptureRegistry::process()->acquire(
      capture_key(luid.HighPart, luid.LowPart, display.device_name));
  if (!leased) return std::unexpected(leased.error());
  lease = std::move(*leased);

  adapter = display.adapter;
  output_x = display.x;
  output_y = display.y;
  output_width = display.width;
  output_height = display.height;
  output = display.output;
  flow.rotation = display.rotation;
  width = stream_width;
  height = stream_height;
  fps = stream_fps;
  flow.draw_cursor = draw_cursor;
  flow.has_frame = false;
  nv12_pool.clear();
  pool_position = 0;

  auto opened = open_capture(flow, *this, lease.first(),
                             static_cast<std::uint32_t>(output_width),
                             static_cast<std::uint32_t>(output_height));
  if (!opened) return std::unexpected(std::move(opened.error()));
  backend = *opened;
  return {};
}

Status DesktopCapture::State::create_compatible() {
  auto gdi = CompatCapture::create(output_x, output_y, output_width, output_height);
  if (!gdi) return std::unexpected(std::move(gdi.error()));
  compat = std::move(*gdi);
  return {};
}

Status DesktopCapture::State::create_device() {
  static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                              D3D_FEATURE_LEVEL_10_1};
  const HRESULT hr = D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                                       D3D11_CREATE_DEVICE_BGRA_SUPPORT |
                                           D3D11_CREATE_DEVICE_VIDEO_SUPPORT,
                                       kLevels, ARRAYSIZE(kLevels), D3D11_SDK_VERSION, &device,
                                       nullptr, &context);
  if (FAILED(hr)) return std::unexpected(hresult_error("D3D11CreateDevice", hr));
  if (!device) return fail("no D3D11 device");
  if (!context) return fail("no D3D11 context");

  if (auto made = checked("D3D11 video device", device.As(&video_device), video_device); !made) {
    return std::unexpected(made.error().error);
  }
  if (auto made = checked("D3D11 video context", context.As(&video_context), video_context);
      !made) {
    return std::unexpected(made.error().error);
  }

  // The encoder drives the same device from a Media Foundation transform of its own.
  ComPtr<ID3D10Multithread> multithread;
  if (SUCCEEDED(device.As(&multithread)) && multithread) {
    multithread->SetMultithreadProtected(TRUE);
  }
  return {};
}

HrStatus DesktopCapture::State::create_textures(std::uint32_t dw, std::uint32_t dh,
                                                ComPtr<ID3D11Texture2D>& new_composition) {
  constexpr UINT kImageBind = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
  auto copy = create_texture(device.Get(), dw, dh, DXGI_FORMAT_B8G8R8A8_UNORM, kImageBind,
                             D3D11_USAGE_DEFAULT, 0);
  if (!copy) return std::unexpected(copy.error());
  desktop_copy = std::move(*copy);
  auto made_composition = create_texture(device.Get(), dw, dh, DXGI_FORMAT_B8G8R8A8_UNORM,
                                         kImageBind, D3D11_USAGE_DEFAULT, 0);
  if (!made_composition) return std::unexpected(made_composition.error());
  auto staging = create_texture(device.Get(), kPointerStagingSize, kPointerStagingSize,
                                DXGI_FORMAT_B8G8R8A8_UNORM, 0, D3D11_USAGE_STAGING,
                                D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE);
  if (!staging) return std::unexpected(staging.error());
  pointer_staging = std::move(*staging);
  new_composition = std::move(*made_composition);
  return {};
}

HrStatus DesktopCapture::State::create_processor(
    std::uint32_t dw, std::uint32_t dh, ID3D11Texture2D* input,
    ComPtr<ID3D11VideoProcessorEnumerator>& new_enumerator,
    ComPtr<ID3D11VideoProcessor>& new_processor,
    ComPtr<ID3D11VideoProcessorInputView>& new_input_view) {
  D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{};
  content.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
  content.InputFrameRate = {fps, 1};
  content.InputWidth = dw;
  content.InputHeight = dh;
  content.OutputFrameRate = {fps, 1};
  content.OutputWidth = width;
  content.OutputHeight = height;
  content.Usage = D3D11_VIDEO_USAGE_OPTIMAL_SPEED;
  if (auto made = checked("video processor enumerator",
                          video_device->CreateVideoProcessorEnumerator(&content, &new_enumerator),
                          new_enumerator);
      !made) {
    return made;
  }
  if (auto made = checked("video processor",
                          video_device->CreateVideoProcessor(new_enumerator.Get(), 0,
                                                             &new_processor),
                          new_processor);
      !made) {
    return made;
  }
  D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC input_desc{};
  input_desc.FourCC = 0;
  input_desc.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
  input_desc.Texture2D.MipSlice = 0;
  input_desc.Texture2D.ArraySlice = 0;
  return checked("video processor input view",
                 video_device->CreateVideoProcessorInputView(input, new_enumerator.Get(),
                                                             &input_desc, &new_input_view),
                 new_input_view);
}

// The NV12 frames handed to the encoder, used in turn so the one being encoded is not overwritten.
HrStatus DesktopCapture::State::create_pool(ID3D11VideoProcessorEnumerator* for_enumerator,
                                            std::vector<PoolEntry>& pool) {
  for (std::size_t i = 0; i < kPoolSize; ++i) {
    auto texture = create_texture(device.Get(), width, height, DXGI_FORMAT_NV12,
                                  D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0);
    if (!texture) return std::unexpected(texture.error());
    D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC output_desc{};
    output_desc.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
    output_desc.Texture2D.MipSlice = 0;
    ComPtr<ID3D11VideoProcessorOutputView> view;
    if (auto made = checked("video processor output view (NV12)",
                            video_device->CreateVideoProcessorOutputView(
                                texture->Get(), for_enumerator, &output_desc, &view),
                            view, "no output view");
        !made) {
      return made;
    }
    pool.push_back({std::move(*texture), std::move(view)});
  }
  return {};
}

HrStatus DesktopCapture::State::setup_video_processor(std::uint32_t dw, std::uint32_t dh,
                                                      std::uint32_t rotation) {
  ComPtr<ID3D11Texture2D> new_composition;
  if (auto made = create_textures(dw, dh, new_composition); !made) return made;
  ComPtr<ID3D11VideoProcessorEnumerator> new_enumerator;
  ComPtr<ID3D11VideoProcessor> new_processor;
  ComPtr<ID3D11VideoProcessorInputView> new_input_view;
  if (auto made = create_processor(dw, dh, new_composition.Get(), new_enumerator, new_processor,
                                   new_input_view);
      !made) {
    return made;
  }
  std::vector<PoolEntry> pool;
  if (auto made = create_pool(new_enumerator.Get(), pool); !made) return made;

  // The whole desktop image is scaled to the whole stream frame; the receiver's panel decided the
  // stream size, so its aspect ratio wins.
  ID3D11VideoProcessor* p = new_processor.Get();
  video_context->VideoProcessorSetStreamFrameFormat(p, 0, D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE);
  video_context->VideoProcessorSetStreamAutoProcessingMode(p, 0, FALSE);
  const RECT source{0, 0, static_cast<LONG>(dw), static_cast<LONG>(dh)};
  const RECT target{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  video_context->VideoProcessorSetStreamSourceRect(p, 0, TRUE, &source);
  video_context->VideoProcessorSetStreamDestRect(p, 0, TRUE, &target);
  video_context->VideoProcessorSetOutputTargetRect(p, TRUE, &target);
  if (auto turn = processor_rotation(rotation)) {
    video_context->VideoProcessorSetStreamRotation(
        p, 0, TRUE, static_cast<D3D11_VIDEO_PROCESSOR_ROTATION>(*turn));
  }
  ComPtr<ID3D11VideoContext1> video_context1;
  if (SUCCEEDED(video_context.As(&video_context1)) && video_context1) {
    video_context1->VideoProcessorSetStreamColorSpace1(p, 0,
                                                       DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
    video_context1->VideoProcessorSetOutputColorSpace1(
        p, DXGI_COLOR_SPACE_YCBCR_STUDIO_G22_LEFT_P709);
  }

  composition = std::move(new_composition);
  input_view = std::move(new_input_view);
  enumerator = std::move(new_enumerator);
  processor = std::move(new_processor);
  nv12_pool = std::move(pool);
  flow.has_frame = false;
  return {};
}

HrStatus DesktopCapture::State::duplicate_output() {
  ComPtr<IDXGIOutputDuplication> opened;
  if (auto made = checked("DuplicateOutput", output->DuplicateOutput(device.Get(), &opened),
                          opened);
      !made) {
    return made;
  }
  duplication = std::move(opened);
  return {};
}

DuplicationMode DesktopCapture::State::duplication_mode() {
  DXGI_OUTDUPL_DESC desc{};
  duplication->GetDesc(&desc);
  return {desc.ModeDesc.Width, desc.ModeDesc.Height, static_cast<std::uint32_t>(desc.Rotation)};
}

void DesktopCapture::State::release_duplication() {
  frame_resource.Reset();
  duplication.Reset();
}

AcquiredFrame DesktopCapture::State::acquire_next_frame(std::uint32_t timeout_ms) {
  DXGI_OUTDUPL_FRAME_INFO info{};
  ComPtr<IDXGIResource> resource;
  AcquiredFrame frame;
  frame.hr = duplication->AcquireNextFrame(timeout_ms, &info, &resource);
  if (FAILED(frame.hr)) return frame;
  frame.info.last_present_time = info.LastPresentTime.QuadPart;
  frame.info.last_mouse_update_time = info.LastMouseUpdateTime.QuadPart;
  frame.info.pointer_visible = info.PointerPosition.Visible != FALSE;
  frame.info.pointer_x = info.PointerPosition.Position.x;
  frame.info.pointer_y = info.PointerPosition.Position.y;
  frame.info.pointer_shape_buffer_size = info.PointerShapeBufferSize;
  frame.has_resource = resource != nullptr;
  frame_resource = std::move(resource);
  return frame;
}

std::optional<PointerShapeInfo> DesktopCapture::State::pointer_shape(
    std::span<std::uint8_t> buffer) {
  DXGI_OUTDUPL_POINTER_SHAPE_INFO info{};
  UINT required = 0;
  const HRESULT hr = duplication->GetFramePointerShape(static_cast<UINT>(buffer.size()),
                                                       buffer.data(), &required, &info);
  if (FAILED(hr)) return std::nullopt;
  return PointerShapeInfo{info.Type,      info.Width,     info.Height,
                          info.Pitch,     info.HotSpot.x, info.HotSpot.y};
}

Status DesktopCapture::State::copy_frame() {
  auto texture = frame_texture(frame_resource.Get());
  if (!texture) return std::unexpected(std::move(texture.error()));
  // Copied out at once so the frame goes back to the duplication before the slow work.
  context->CopyResource(desktop_copy.Get(), texture->Get());
  return {};
}

void DesktopCapture::State::release_frame() {
  frame_resource.Reset();
  if (duplication) duplication->ReleaseFrame();
}

Status DesktopCapture::State::produce_frame() {
  context->CopyResource(composition.Get(), desktop_copy.Get());

  const PointerState& pointer = flow.pointer;
  if (pointer_drawn(flow.draw_cursor, pointer.visible, flow.rotation, pointer.shape.has_value())) {
    if (auto clip = clip_pointer(pointer.x, pointer.y, pointer.shape->width,
                                 pointer.shape->height, flow.desktop_width,
                                 flow.desktop_height)) {
      // Blended on the CPU in a 256 x 256 staging copy of the pixels under the pointer.
      const D3D11_BOX region{clip->left, clip->top, 0, clip->left + clip->width,
                             clip->top + clip->height, 1};
      context->CopySubresourceRegion(pointer_staging.Get(), 0, 0, 0, 0, composition.Get(), 0,
                                     &region);
      D3D11_MAPPED_SUBRESOURCE mapped{};
      const HRESULT hr = context->Map(pointer_staging.Get(), 0, D3D11_MAP_READ_WRITE, 0, &mapped);
      if (FAILED(hr)) {
        write_diagnostic("cursor compositing failed: " + hresult_message(hr));
      } else {
        const std::size_t length = std::size_t{mapped.RowPitch} * kPointerStagingSize;
        pointer.shape->composite(std::span(static_cast<std::uint8_t*>(mapped.pData), length),
                                 mapped.RowPitch, clip->width, clip->height, clip->origin_x,
                                 clip->origin_y);
        context->Unmap(pointer_staging.Get(), 0);
        const D3D11_BOX back{0, 0, 0, clip->width, clip->height, 1};
        context->CopySubresourceRegion(composition.Get(), 0, clip->left, clip->top, 0,
                                       pointer_staging.Get(), 0, &back);
      }
    }
  }

  PoolEntry& entry = nv12_pool[pool_position];
  pool_position = (pool_position + 1) % nv12_pool.size();

  D3D11_VIDEO_PROCESSOR_STREAM stream{};
  stream.Enable = TRUE;
  stream.OutputIndex = 0;
  stream.InputFrameOrField = 0;
  stream.PastFrames = 0;
  stream.FutureFrames = 0;
  stream.pInputSurface = input_view.Get();
  const HRESULT hr =
      video_context->VideoProcessorBlt(processor.Get(), entry.view.Get(), 0, 1, &stream);
  if (FAILED(hr)) return std::unexpected(hresult_error("VideoProcessorBlt", hr));
  produced = entry.texture;
  return {};
}

Result<ComPtr<ID3D11Texture2D>> DesktopCapture::State::capture_frame(std::uint32_t timeout_ms,
                                                                      bool repeat) {
  if (backend == CaptureBackend::Compatible) {
    if (!desktop_copy) return fail("Compatible capture texture");
    // GDI capture draws the system's own pointer; the pointer state stays hidden here.
    if (auto grabbed = compat.grab(context.Get(), desktop_copy.Get(), flow.draw_cursor);
        !grabbed) {
      return std::unexpected(grabbed.error());
    }
    flow.has_frame = true;
    if (auto made = produce_frame(); !made) return std::unexpected(made.error());
    return produced;
  }
  auto captured = capture_duplicated_frame(flow, *this, timeout_ms, repeat);
  if (!captured) return std::unexpected(captured.error());
  if (*captured == Captured::nothing) return ComPtr<ID3D11Texture2D>();
  return produced;
}

void DesktopCapture::State::release() {
  release_capture(flow, *this, lease);
  backend = CaptureBackend::None;
}

void DesktopCapture::State::release_objects() {
  device.Reset();
  context.Reset();
  output.Reset();
  frame_resource.Reset();
  duplication.Reset();
  desktop_copy.Reset();
  composition.Reset();
  pointer_staging.Reset();
  video_device.Reset();
  video_context.Reset();
  enumerator.Reset();
  processor.Reset();
  input_view.Reset();
  nv12_pool.clear();
  produced.Reset();
  compat.release();
  adapter.Reset();
}

DesktopCapture::DesktopCapture() = default;
DesktopCapture::DesktopCapture(std::unique_ptr<State> state) : state_(std::move(state)) {}
DesktopCapture::DesktopCapture(DesktopCapture&& other) noexcept = default;
DesktopCapture& DesktopCapture::operator=(DesktopCapture&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}
DesktopCapture::~DesktopCapture() { release(); }

Result<DesktopCapture> DesktopCapture::open(const DisplayOutput& output, std::uint32_t width,
                                            std::uint32_t height, std::uint32_t fps,
                                            bool draw_cursor) {
  auto state = std::make_unique<State>();
  if (auto opened = state->open(output, width, height, fps, draw_cursor); !opened) {
    state->release();  // everything made so far, the lease last
    return std::unexpected(opened.error());
  }
  return DesktopCapture(std::move(state));
}

Result<ComPtr<ID3D11Texture2D>> DesktopCapture::capture_frame(std::uint32_t timeout_ms,
                                                              bool repeat) {
  if (!state_ || state_->backend == CaptureBackend::None) {
    return fail("Capture is not configured");
  }
  return state_->capture_frame(timeout_ms, repeat);
}

void DesktopCapture::release() {
  if (!state_) return;
  state_->release();
  state_.reset();
}

CaptureBackend DesktopCapture::backend() const {
  return state_ ? state_->backend : CaptureBackend::None;
}
ID3D11Device* DesktopCapture::device() const { return state_ ? state_->device.Get() : nullptr; }
ID3D11DeviceContext* DesktopCapture::context() const {
  return state_ ? state_->context.Get() : nullptr;
}
LUID DesktopCapture::adapter_luid() const { return state_ ? state_->luid : LUID{}; }
ID3D11Texture2D* DesktopCapture::last_nv12_texture() const {
  return state_ ? state_->produced.Get() : nullptr;
}

}  // namespace zelvane::win

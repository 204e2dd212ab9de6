// The Windows side of the desktop source: COM, the displays, DXGI's adapter LUID, the desktop
// capture, the encoder and SendInput, each behind the small interface the portable flow drives.
#include <windows.h>

#include <objbase.h>
#include <wrl/client.h>

#include <thread>

#include "win/capture/capture_calls.h"
#include "win/capture/desktop_capture.h"
#include "win/capture/input_injection.h"
#include "win/common/win_error.h"
#include "win/encoder/encoder.h"
#include "win/mod/desktop_source.h"
#include "win/monitors/displays.h"

namespace zelvane {
namespace {

using Microsoft::WRL::ComPtr;

struct TextureFrame final : CapturedFrame {
  explicit TextureFrame(ComPtr<ID3D11Texture2D> t) : texture(std::move(t)) {}
  ComPtr<ID3D11Texture2D> texture;
};

class WinEncoder final : public SourceEncoder {
 public:
  explicit WinEncoder(Encoder encoder) : encoder_(std::move(encoder)) {}

  Result<std::optional<Bytes>> encode(CapturedFrame& frame, std::uint64_t timestamp_us,
                                      bool force_keyframe) override {
    // Frames reach the encoder only from the capture that made it, so this is a TextureFrame.
    auto& texture = static_cast<TextureFrame&>(frame);
    auto unit = encoder_.encode(texture.texture.Get(), timestamp_us, force_keyframe);
    if (!unit) return std::unexpected(std::move(unit.error()));
    if (!*unit) return std::optional<Bytes>();
    return std::optional<Bytes>(std::move((*unit)->data));
  }

  void release() override { encoder_.release(); }

 private:
  Encoder encoder_;
};

class WinCapture final : public SourceCapture {
 public:
  explicit WinCapture(win::DesktopCapture capture) : capture_(std::move(capture)) {}

  Result<std::optional<std::unique_ptr<CapturedFrame>>> capture_frame(std::uint32_t timeout_ms,
                                                                      bool repeat) override {
    auto texture = capture_.capture_frame(timeout_ms, repeat);
    if (!texture) return std::unexpected(std::move(texture.error()));
    if (!*texture) return std::optional<std::unique_ptr<CapturedFrame>>();
    return std::optional<std::unique_ptr<CapturedFrame>>(
        std::make_unique<TextureFrame>(std::move(*texture)));
  }

  Result<std::unique_ptr<SourceEncoder>> create_encoder(AdapterLuid luid,
                                                        const OperatingPoint& op) override {
    auto encoder = Encoder::create(capture_.device(), luid.low, luid.high,
                                   EncoderConfig{op.width, op.height, op.fps, op.kbps});
    if (!encoder) return std::unexpected(std::move(encoder.error()));
    return std::unique_ptr<SourceEncoder>(std::make_unique<WinEncoder>(std::move(*encoder)));
  }

  void release() override { capture_.release(); }

 private:
  win::DesktopCapture capture_;
};

class WinOutput final : public SourceOutput {
 public:
  explicit WinOutput(win::DisplayOutput output) : output_(std::move(output)) {}

  Result<std::unique_ptr<SourceCapture>> open_capture(std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t fps) override {
    auto capture = win::DesktopCapture::open(output_, width, height, fps, true);
    if (!capture) return std::unexpected(std::move(capture.error()));
    return std::unique_ptr<SourceCapture>(std::make_unique<WinCapture>(std::move(*capture)));
  }

  Result<AdapterLuid> adapter_luid() override {
    if (!output_.adapter) return std::unexpected(win::hresult_error(E_POINTER));
    auto luid = win::adapter_luid(output_.adapter.Get());
    if (!luid) return std::unexpected(std::move(luid.error()));
    return AdapterLuid{luid->LowPart, luid->HighPart};
  }

 private:
  win::DisplayOutput output_;
};

class WinSystem final : public DesktopSystem {
 public:
  bool enter_com() override { return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
  void leave_com() override { CoUninitialize(); }

  Result<std::string> enable_virtual_display(const std::set<std::string>& skip) override {
    return win::enable_virtual_display(skip);
  }

  Result<std::vector<OutputCandidate>> enumerate_displays() override {
    auto outputs = win::enumerate_displays();
    if (!outputs) return std::unexpected(std::move(outputs.error()));
    std::vector<OutputCandidate> candidates;
    candidates.reserve(outputs->size());
    for (auto& o : *outputs) {
      OutputCandidate c{o.device_name, o.x, o.y, o.width, o.height, o.primary, o.is_virtual, {}};
      c.output = std::make_unique<WinOutput>(std::move(o));
      candidates.push_back(std::move(c));
    }
    return candidates;
  }

  void sleep(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
  std::chrono::steady_clock::time_point now() override {
    return std::chrono::steady_clock::now();
  }
  InputPort& input() override { return input_; }

 private:
  win::SendInputPort input_;
};

}  // namespace

Result<std::unique_ptr<DesktopSource>> open_desktop_source(bool extend) {
  return DesktopSource::open(extend, std::make_shared<WinSystem>(), DisplayLeaseSet::process());
}

}  // namespace zelvane

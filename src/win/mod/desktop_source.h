// The video source that a real session streams from: one desktop output (a virtual output of its
// own in extended mode, the primary display in mirror mode), captured and encoded on the output's
// graphics adapter, with the receiver's touches and scrolls injected as mouse input.
//
// The control flow here is portable: it drives small interfaces (DesktopSystem for the calls of
// opening, SourceOutput / SourceCapture / SourceEncoder for what configure makes) that the Windows
// layer (desktop_source_win.cpp) implements with DXGI, the desktop capture, the encoder and
// SendInput, and that tests fake.
//
// A source has no thread of its own: the session thread that opens it makes every call and
// destroys it. COM is entered on that thread at open and left at release.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "session/video_source.h"
#include "util/error.h"
#include "util/json.h"
#include "win/capture/input_rules.h"
#include "win/mod/display_leases.h"

namespace zelvane {

inline constexpr const char* kNoVirtualDisplayMessage =
    "No independent virtual display is available. Install the three-monitor configuration and "
    "restart Windows if required.";
inline constexpr const char* kNoActiveDisplayMessage = "No active display";
inline constexpr const char* kCaptureNotConfiguredMessage = "Capture is not configured";

// An extended-mode opening looks this often for the output it enabled, this far apart.
inline constexpr int kVirtualDisplayTries = 20;
inline constexpr std::chrono::milliseconds kVirtualDisplayRetryDelay{100};
// A still screen is encoded again after this long, so the receiver keeps getting pictures.
inline constexpr std::chrono::seconds kRepeatAfter{1};

struct AdapterLuid {
  std::uint32_t low = 0;
  std::int32_t high = 0;
};

// One captured NV12 image, opaque here; the encoder of the same capture knows what it holds.
// Destroying it gives the image back.
class CapturedFrame {
 public:
  virtual ~CapturedFrame() = default;
};

class SourceEncoder {
 public:
  virtual ~SourceEncoder() = default;
  // One access unit, or nothing this time.
  virtual Result<std::optional<Bytes>> encode(CapturedFrame& frame, std::uint64_t timestamp_us,
                                              bool force_keyframe) = 0;
  virtual void release() = 0;
};

class SourceCapture {
 public:
  virtual ~SourceCapture() = default;
  // Nothing when there is no image to show now.
  virtual Result<std::optional<std::unique_ptr<CapturedFrame>>> capture_frame(
      std::uint32_t timeout_ms, bool repeat) = 0;
  // The encoder, made on this capture's device.
  virtual Result<std::unique_ptr<SourceEncoder>> create_encoder(AdapterLuid luid,
                                                                const OperatingPoint& op) = 0;
  virtual void release() = 0;
};

// The chosen output with its adapter; dropping it releases both.
class SourceOutput {
 public:
  virtual ~SourceOutput() = default;
  // A capture of this output at the stream's size and rate, the pointer drawn in.
  virtual Result<std::unique_ptr<SourceCapture>> open_capture(std::uint32_t width,
                                                              std::uint32_t height,
                                                              std::uint32_t fps) = 0;
  // The LUID of the output's adapter (IDXGIAdapter1::GetDesc1).
  virtual Result<AdapterLuid> adapter_luid() = 0;
};

// What the choice of an output looks at, and the output itself.
struct OutputCandidate {
  std::string device_name;  // GDI name
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool primary = false;
  bool is_virtual = false;
  std::unique_ptr<SourceOutput> output;
};

// The process's side of a source: COM on the calling thread, the displays, time, input.
class DesktopSystem {
 public:
  virtual ~DesktopSystem() = default;
  // CoInitializeEx in the multithreaded apartment; true when it did not fail.
  virtual bool enter_com() = 0;
  virtual void leave_com() = 0;
  // Attaches a virtual output whose name is not in skip; gives its GDI name.
  virtual Result<std::string> enable_virtual_display(const std::set<std::string>& skip) = 0;
  virtual Result<std::vector<OutputCandidate>> enumerate_displays() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  // Monotonic.
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual InputPort& input() = 0;
};

struct ChosenOutput {
  OutputCandidate candidate;
  DisplayLease lease;  // held in extended mode only
};

// Extended: enable an output no open source holds and find it among the active outputs, leasing
// its name; mirror: the primary output, else the first. The lease set stays locked throughout.
Result<ChosenOutput> choose_output(bool extend, DesktopSystem& system, DisplayLeaseSet& leases);

class DesktopSource final : public VideoSource {
 public:
  // Enters COM (left again when the opening fails), then chooses the output.
  static Result<std::unique_ptr<DesktopSource>> open(bool extend,
                                                     std::shared_ptr<DesktopSystem> system,
                                                     DisplayLeaseSet& leases);
  ~DesktopSource() override;
  DesktopSource(const DesktopSource&) = delete;
  DesktopSource& operator=(const DesktopSource&) = delete;

  // The output's size at open, each side at least 1.
  std::pair<std::uint32_t, std::uint32_t> frame_size() const override;
  // Makes capture and encoder anew for op. On failure the source is left without either, and the
  // operating point of the last successful configure stays.
  Status configure(const OperatingPoint& op) override;
  Result<std::optional<Bytes>> next_frame(bool force_keyframe) override;
  Status handle_control(const Json& message) override;

  // Gives back, in order: the capture, the encoder, the lease, the output, a held mouse button,
  // COM. Also done by the destructor; a second call does nothing.
  void release();

  bool configured() const { return capture_ != nullptr; }
  const std::optional<OperatingPoint>& operating_point() const { return operating_point_; }
  const InputState& input_state() const { return input_; }
  const std::string& lease_name() const { return lease_.name(); }

 private:
  DesktopSource(std::shared_ptr<DesktopSystem> system, ChosenOutput chosen, bool com_initialized);

  std::shared_ptr<DesktopSystem> system_;
  std::unique_ptr<SourceCapture> capture_;  // null until the first successful configure
  std::unique_ptr<SourceOutput> output_;
  std::int32_t output_width_ = 0;
  std::int32_t output_height_ = 0;
  DisplayLease lease_;
  std::unique_ptr<SourceEncoder> encoder_;  // present exactly when capture_ is
  std::chrono::steady_clock::time_point stream_start_;
  std::chrono::steady_clock::time_point last_frame_;
  std::optional<OperatingPoint> operating_point_;
  InputState input_;
  bool com_initialized_ = false;
  bool released_ = false;
};

// The desktop source with Windows and the process's lease set (the Windows build only).
Result<std::unique_ptr<DesktopSource>> open_desktop_source(bool extend);

}  // namespace zelvane

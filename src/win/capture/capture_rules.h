// The decisions of desktop capture that need no Windows: the process-wide count of captures per
// output, how an HRESULT of the duplication calls is classed, where the pointer is drawn, and how
// an output's rotation reaches the video processor. Built and tested on every platform; the
// Windows layer (desktop_capture.cpp, compat_capture.cpp) only acts on what these say.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace zelvane {

// HRESULTs as the 32-bit values Windows defines them, so they compare the same on every platform.
namespace hr {
inline constexpr std::int32_t kInvalidArg = static_cast<std::int32_t>(0x80070057u);
inline constexpr std::int32_t kNotCurrentlyAvailable = static_cast<std::int32_t>(0x887A0022u);
inline constexpr std::int32_t kUnsupported = static_cast<std::int32_t>(0x887A0004u);
inline constexpr std::int32_t kAccessLost = static_cast<std::int32_t>(0x887A0026u);
inline constexpr std::int32_t kInvalidCall = static_cast<std::int32_t>(0x887A0001u);
inline constexpr std::int32_t kWaitTimeout = static_cast<std::int32_t>(0x887A0027u);
inline constexpr std::int32_t kPointer = static_cast<std::int32_t>(0x80004003u);
}  // namespace hr

// An error of a Windows step together with the HRESULT that caused it (0 when none did), for the
// one caller that decides on the code: the fall-back from duplication to GDI capture at open.
struct HrFailure {
  Error error;
  std::int32_t hr = 0;
};
using HrStatus = std::expected<void, HrFailure>;

// Whether a failed duplication open, at capture open, falls back to GDI capture: the output cannot
// be duplicated right now (another duplication holds it) or not at all (E_INVALIDARG, or
// DXGI_ERROR_UNSUPPORTED when it cannot be duplicated from this adapter, as on laptops with two
// graphics processors when the program runs on the discrete one). Any other code ends the open;
// E_ACCESSDENIED among them, which the secure desktop gives: a capture that fell back for it would
// stay on GDI capture after the desktop returns.
bool falls_back_to_gdi(std::int32_t hr);

enum class AcquireOutcome { frame, lost, timed_out, failed };
AcquireOutcome classify_acquire(std::int32_t hr);

// "<LUID HighPart, signed>:<LUID LowPart, unsigned>:<GDI device name>".
std::string capture_key(std::int32_t luid_high, std::uint32_t luid_low,
                        std::string_view device_name);

class CaptureRegistry;

// One open capture's claim on its output. Move-only; giving it back (release, or destruction) is
// idempotent.
class CaptureLease {
 public:
  CaptureLease() = default;
  CaptureLease(CaptureLease&& other) noexcept;
  CaptureLease& operator=(CaptureLease&& other) noexcept;
  CaptureLease(const CaptureLease&) = delete;
  CaptureLease& operator=(const CaptureLease&) = delete;
  ~CaptureLease() { release(); }

  const std::string& key() const { return key_; }
  // No other capture of this output was open in the process when this one was taken.
  bool first() const { return first_; }
  bool held() const { return registry_ != nullptr; }

  void release();

  // Tears down what the lease guards, then gives the lease back. The order matters: while a
  // capture's duplication still exists, the next capture of the output must not see itself as
  // first, or its DuplicateOutput would fail and it would settle for GDI capture for good.
  template <class F>
  void release_after(F&& release_objects) {
    std::forward<F>(release_objects)();
    release();
  }

 private:
  friend class CaptureRegistry;
  CaptureLease(std::string key, std::shared_ptr<CaptureRegistry> registry, bool first)
      : key_(std::move(key)), registry_(std::move(registry)), first_(first) {}

  std::string key_;
  std::shared_ptr<CaptureRegistry> registry_;
  bool first_ = false;
};

// Counts the open captures of each output, so only the first capture of an output in the process
// uses desktop duplication (an output can be duplicated once per process) and every further one
// uses GDI capture. The mutex is held only while a count changes.
class CaptureRegistry : public std::enable_shared_from_this<CaptureRegistry> {
 public:
  // The process's registry: made on first use and never destroyed, so leases given back during
  // static destruction still find it.
  static std::shared_ptr<CaptureRegistry> process();

  // Fails with "Capture allocation lock failed" once the registry is broken.
  Result<CaptureLease> acquire(std::string key);
  void release(CaptureLease& lease);

  std::uint64_t count(const std::string& key) const;
  // What a holder that failed in the middle of a change leaves behind: every later acquire fails
  // and releases change nothing.
  void mark_broken();

 private:
  mutable std::mutex mutex_;
  bool broken_ = false;
  std::map<std::string, std::uint64_t, std::less<>> counts_;
};

inline constexpr std::uint64_t kMaxCompatPixelBytes = 0x20000000;  // 512 MiB

// A GDI capture rectangle must have pixels and hold at most 512 MiB of BGRA.
bool compat_size_ok(std::int32_t width, std::int32_t height);

// Where the pointer image goes in a dw x dh desktop image, clipped to it and to the 256 x 256
// staging texture it is blended in.
struct PointerClip {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;   // at most 256
  std::uint32_t height = 0;  // at most 256
  // The image's top-left pixel relative to (left, top): 0 or negative.
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
};

inline constexpr std::uint32_t kPointerStagingSize = 256;

std::optional<PointerClip> clip_pointer(std::int32_t x, std::int32_t y,
                                        std::uint32_t shape_width, std::uint32_t shape_height,
                                        std::uint32_t desktop_width,
                                        std::uint32_t desktop_height);

// The pointer is drawn into duplicated frames only when wanted, visible, known, and on an output
// that is not rotated (0 unspecified, 1 identity): the position duplication reports is in the
// output's own orientation, which a rotated image no longer has.
bool pointer_drawn(bool draw_cursor, bool visible, std::uint32_t rotation, bool has_shape);

// The video processor's stream rotation for an output's DXGI_MODE_ROTATION: 90, 180, 270 degrees
// as D3D11_VIDEO_PROCESSOR_ROTATION 1, 2, 3; nothing for identity or unspecified (or unknown).
std::optional<std::uint32_t> processor_rotation(std::uint32_t rotation);

// DRAVILEN_DEBUG present in the environment, with any value.
bool diagnostics_enabled();

}  // namespace zelvane

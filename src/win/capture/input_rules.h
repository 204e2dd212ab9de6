// The receiver's touches and scrolls turned into mouse input: the arithmetic and the held-button
// state, over a small port that the Windows layer (input_injection.h) implements with SendInput
// and the virtual-screen metrics. Built and tested on every platform.
//
// Runs on the session thread that owns the desktop source.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "util/error.h"
#include "util/json.h"

namespace zelvane {

// MOUSEEVENTF_* as Windows defines them.
namespace mouse_flags {
inline constexpr std::uint32_t kMove = 0x0001;
inline constexpr std::uint32_t kLeftDown = 0x0002;
inline constexpr std::uint32_t kLeftUp = 0x0004;
inline constexpr std::uint32_t kWheel = 0x0800;
inline constexpr std::uint32_t kHWheel = 0x1000;
inline constexpr std::uint32_t kVirtualDesk = 0x4000;
inline constexpr std::uint32_t kAbsolute = 0x8000;
}  // namespace mouse_flags

inline constexpr std::string_view kInputBlockedMessage =
    "Windows blocked input injection (protected or elevated window)";

// Wheel units sent for one scroll at most, either way.
inline constexpr std::int32_t kMaxWheelDelta = 1200;

// The streamed output as the input sees it, and whether a touch holds the left button.
struct InputState {
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool left_down = false;
};

// SM_XVIRTUALSCREEN, SM_YVIRTUALSCREEN, SM_CXVIRTUALSCREEN, SM_CYVIRTUALSCREEN.
struct VirtualScreen {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// One mouse INPUT; mouse_data is the wheel delta (negative values go to Windows as their
// two's-complement DWORD).
struct MouseInput {
  std::uint32_t flags = 0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t mouse_data = 0;
  bool operator==(const MouseInput&) const = default;
};

class InputPort {
 public:
  virtual ~InputPort() = default;
  // Sends one INPUT alone; true when Windows accepted it.
  virtual bool send(const MouseInput& input) = 0;
  // Read afresh on every call, so a change of the monitor layout is followed at once.
  virtual VirtualScreen virtual_screen() = 0;
};

using StreamSize = std::pair<std::uint32_t, std::uint32_t>;

// A scroll of value stream pixels at scale output pixels per stream pixel, in wheel units:
// -3 per pixel, rounded half away from zero, clamped to +-kMaxWheelDelta. value must be finite.
std::int32_t wheel_delta(double value, double scale);

// The column (or row) of an output of size pixels that the receiver's t in [0, 1] points at.
std::int32_t grid_offset(double t, std::int32_t size);

// A desktop coordinate as MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK expects it: 0..65535
// across the virtual screen.
std::int32_t absolute_coordinate(std::int64_t desktop, std::int32_t virtual_origin,
                                 std::int32_t virtual_size);

// One mouse INPUT with mouse_data 0; a refusal gives kInputBlockedMessage.
Status send_mouse_input(InputPort& port, std::uint32_t flags, std::int32_t dx, std::int32_t dy);

// Lets a held left button go wherever the pointer is; a refusal is ignored.
void release_left_button(InputState& state, InputPort& port);

// A receiver's "touch" or "scroll" message. stream: the configured operating point's size, none
// before the first configure (scrolls are then ignored). Malformed messages are ignored.
Status inject_input(InputState& state, const Json& message, std::optional<StreamSize> stream,
                    InputPort& port);

}  // namespace zelvane

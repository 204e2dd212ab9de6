#include "win/capture/input_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace zelvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Any JSON number counts, whatever nlohmann stored it as; anything else is `otherwise`.
double number_or(const Json& message, std::string_view key, double otherwise) {
  const Json& value = json_get(message, key);
  return value.is_number() ? value.get<double>() : otherwise;
}

bool in_unit_range(double t) { return t >= 0.0 && t <= 1.0; }  // false for NaN

Error blocked() { return Error(std::string(kInputBlockedMessage)); }

Status send_wheel(InputPort& port, std::uint32_t flags, std::int32_t delta) {
  if (delta == 0) return {};
  if (!port.send(MouseInput{flags, 0, 0, delta})) return std::unexpected(blocked());
  return {};
}

Status inject_scroll(const InputState& state, const Json& message,
                     std::optional<StreamSize> stream, InputPort& port) {
  if (!stream) return {};
  const double scale_x = static_cast<double>(state.width) / static_cast<double>(stream->first);
  const double scale_y = static_cast<double>(state.height) / static_cast<double>(stream->second);
  const double dx = number_or(message, "dx", 0.0);
  if (std::isfinite(dx)) {
    if (auto sent = send_wheel(port, mouse_flags::kHWheel, wheel_delta(dx, scale_x)); !sent) {
      return sent;
    }
  }
  const double dy = number_or(message, "dy", 0.0);
  if (!std::isfinite(dy)) return {};
  return send_wheel(port, mouse_flags::kWheel, wheel_delta(dy, scale_y));
}

Status inject_touch(InputState& state, const Json& message, InputPort& port) {
  const double x = number_or(message, "x", kNaN);
  const double y = number_or(message, "y", kNaN);
  const Json& phase_value = json_get(message, "phase");
  const std::string* phase = phase_value.get_ptr<const std::string*>();
  const bool usable = in_unit_range(x) && in_unit_range(y);
  if (!usable) {
    // A finger lifted off the picture must not leave the button held.
    if (phase != nullptr && *phase == "ended") release_left_button(state, port);
    return {};
  }
  if (state.width <= 0 || state.height <= 0) return {};
  const std::int32_t ox = grid_offset(x, state.width);
  const std::int32_t oy = grid_offset(y, state.height);
  if (phase == nullptr) return {};
  const bool began = *phase == "began";
  const bool ended = *phase == "ended";
  if (!began && !ended && *phase != "moved") return {};

  const VirtualScreen screen = port.virtual_screen();
  const std::int32_t ax =
      absolute_coordinate(std::int64_t{state.origin_x} + ox, screen.x, screen.width);
  const std::int32_t ay =
      absolute_coordinate(std::int64_t{state.origin_y} + oy, screen.y, screen.height);
  std::uint32_t flags = mouse_flags::kAbsolute | mouse_flags::kVirtualDesk | mouse_flags::kMove;
  if (began) flags |= mouse_flags::kLeftDown;
  if (ended && state.left_down) flags |= mouse_flags::kLeftUp;
  if (auto sent = send_mouse_input(port, flags, ax, ay); !sent) return sent;
  if (began) state.left_down = true;
  if (ended) state.left_down = false;
  return {};
}

}  // namespace

std::int32_t wheel_delta(double value, double scale) {
  const double rounded = std::round(value * scale * -3.0);  // half away from zero
  // A zero-sized stream makes the scale infinite, and 0 x infinity is NaN: that sends nothing.
  if (std::isnan(rounded)) return 0;
  return static_cast<std::int32_t>(std::clamp(rounded, -double{kMaxWheelDelta},
                                              double{kMaxWheelDelta}));
}

std::int32_t grid_offset(double t, std::int32_t size) {
  return static_cast<std::int32_t>(std::round(t * (static_cast<double>(size) - 1.0)));
}

std::int32_t absolute_coordinate(std::int64_t desktop, std::int32_t virtual_origin,
                                 std::int32_t virtual_size) {
  const std::int64_t span = std::max<std::int64_t>(std::int64_t{virtual_size} - 1, 1);
  const std::int64_t scaled = (desktop - virtual_origin) * 65535 / span;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(scaled, 0, 65535));
}

Status send_mouse_input(InputPort& port, std::uint32_t flags, std::int32_t dx, std::int32_t dy) {
  if (!port.send(MouseInput{flags, dx, dy, 0})) return std::unexpected(blocked());
  return {};
}

void release_left_button(InputState& state, InputPort& port) {
  if (!state.left_down) return;
  (void)send_mouse_input(port, mouse_flags::kLeftUp, 0, 0);
  state.left_down = false;
}

Status inject_input(InputState& state, const Json& message, std::optional<StreamSize> stream,
                    InputPort& port) {
  const std::optional<std::string> type = json_string(message, "type");
  if (!type) return {};
  if (*type == "scroll") return inject_scroll(state, message, stream, port);
  if (*type == "touch") return inject_touch(state, message, port);
  return {};
}

}  // namespace zelvane

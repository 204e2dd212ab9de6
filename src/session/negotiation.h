// The stream's operating point from the source's size, the receiver's hello and the quality
// setting. Pure: the session calls it at setup and when the receiver's panel size changes.
#pragma once

#include <cstdint>

#include "util/error.h"
#include "wire/control.h"

namespace zelvane {

struct OperatingPoint {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;
  std::uint32_t kbps = 0;
  bool operator==(const OperatingPoint&) const = default;
};

struct VideoCapability {
  std::uint32_t max_width = 0;
  std::uint32_t max_height = 0;
  std::uint32_t max_fps = 0;
  std::uint64_t max_pixels_per_second = 0;
};

Result<OperatingPoint> negotiate_operating_point(std::uint32_t source_width,
                                                 std::uint32_t source_height,
                                                 const ParsedHello& hello, std::uint8_t quality);

}  // namespace zelvane

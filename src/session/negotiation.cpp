#include "session/negotiation.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace zelvane {
namespace {

constexpr std::uint64_t kDefaultPixelsPerSecond = 62'208'000;

std::uint32_t clamp_size(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(v, 2, 4096));
}

// min that takes the other operand when one is not a number.
double nan_min(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

std::uint32_t scaled_even(double s, std::uint32_t size) {
  double v = s * static_cast<double>(size);
  std::uint32_t n;
  if (!(v > 0)) {
    n = 0;
  } else if (v >= 4294967295.0) {
    n = 4294967295u;
  } else {
    n = static_cast<std::uint32_t>(v);
  }
  n &= ~1u;
  return std::max<std::uint32_t>(n, 2);
}

}  // namespace

Result<OperatingPoint> negotiate_operating_point(std::uint32_t source_width,
                                                 std::uint32_t source_height,
                                                 const ParsedHello& hello, std::uint8_t quality) {
  if (source_width == 0 || source_height == 0) return fail("Invalid source display size");
  const Json& msg = hello.message;

  auto number = [](const Json& obj, std::string_view key) { return json_unsigned(json_get(obj, key)); };
  auto max_wide = number(msg, "maxEncodeWide");
  auto max_high = number(msg, "maxEncodeHigh");
  std::uint32_t default_width = max_wide ? clamp_size(*max_wide) : 1920;
  std::uint32_t default_height = max_high ? clamp_size(*max_high) : 1080;

  std::vector<VideoCapability> candidates;
  const Json& caps = json_get(msg, "videoCaps");
  if (caps.is_array()) {
    for (const Json& entry : caps) {
      if (json_string(entry, "codec") != std::optional<std::string>("h264")) continue;
      VideoCapability c;
      auto w = number(entry, "maxWidth");
      auto h = number(entry, "maxHeight");
      auto f = number(entry, "maxFrameRate");
      auto p = number(entry, "maxPixelsPerSecond");
      c.max_width = clamp_size(w ? *w : default_width);
      c.max_height = clamp_size(h ? *h : default_height);
      c.max_fps = f ? static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*f, 1, 30)) : 30;
      c.max_pixels_per_second = p ? *p : kDefaultPixelsPerSecond;
      candidates.push_back(c);
    }
  }
  if (candidates.empty()) {
    candidates.push_back({default_width, default_height, 30, kDefaultPixelsPerSecond});
  }

  std::uint64_t factor = std::clamp<std::uint64_t>(quality, 20, 90) + 30;
  double limit = 1920.0 / static_cast<double>(std::max(source_width, source_height));
  auto display_max = number(msg, "displayMaxFrameRate");
  std::uint64_t fps_cap = display_max ? std::clamp<std::uint64_t>(*display_max, 1, 30) : 30;

  std::optional<OperatingPoint> best;
  std::uint64_t best_score = 0;
  for (const VideoCapability& c : candidates) {
    double s = nan_min(static_cast<double>(c.max_width) / source_width,
                       static_cast<double>(c.max_height) / source_height);
    s = nan_min(s, limit);
    s = nan_min(s, 1.0);
    std::uint32_t width = scaled_even(s, source_width);
    std::uint32_t height = scaled_even(s, source_height);
    std::uint64_t area = std::uint64_t{width} * height;
    std::uint64_t fps = std::min<std::uint64_t>(c.max_fps, c.max_pixels_per_second / area);
    fps = std::min(fps, fps_cap);
    if (fps == 0) continue;
    // area <= 4096^2 and factor * fps <= 3600, so the product fits in 64 bits.
    std::uint64_t kbps = std::clamp<std::uint64_t>(area * factor * fps / 200'000, 1000, 20000);
    std::uint64_t score = area * fps;
    if (!best || score >= best_score) {
      best = OperatingPoint{width, height, static_cast<std::uint32_t>(fps),
                            static_cast<std::uint32_t>(kbps)};
      best_score = score;
    }
  }
  if (!best) return fail("No compatible H.264 operating point");
  return *best;
}

}  // namespace zelvane

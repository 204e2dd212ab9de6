// Plain data shared by the encoder's Windows layer, its portable logic and its callers.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvane {

// The session's operating point as the encoder is set up for it.
struct EncoderConfig {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;
  std::uint32_t kbps = 0;
};

// One access unit in Annex B form, every start code four bytes long, parameter sets in front of
// every key frame.
struct EncodedFrame {
  std::vector<std::uint8_t> data;
  bool keyframe = false;
};

}  // namespace zelvane

// Where a session gets its encoded frames and hands the receiver's input. A session owns exactly
// one source and calls it only from its own thread; destroying the source gives back everything
// it holds (display leases, devices, a held mouse button).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "session/negotiation.h"
#include "util/error.h"
#include "util/json.h"
#include "wire/framing.h"

namespace zelvane {

class VideoSource {
 public:
  virtual ~VideoSource() = default;
  // (width, height) of the source image.
  virtual std::pair<std::uint32_t, std::uint32_t> frame_size() const = 0;
  virtual Status configure(const OperatingPoint& op) = 0;
  // One Annex B access unit, or nothing when there is no new frame now.
  virtual Result<std::optional<Bytes>> next_frame(bool force_keyframe) = 0;
  // A receiver's touch or scroll message, whole.
  virtual Status handle_control(const Json& message) = 0;
};

// Called once per session, with the configuration's extend flag.
using SourceOpener = std::function<Result<std::unique_ptr<VideoSource>>(bool extend)>;

}  // namespace zelvane

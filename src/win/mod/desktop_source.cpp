#include "win/mod/desktop_source.h"

#include <algorithm>
#include <exception>

namespace zelvane {
namespace {

using Clock = std::chrono::steady_clock;

// A clock that went backwards counts as no time passed.
Clock::duration since(Clock::time_point earlier, Clock::time_point now) {
  return now > earlier ? now - earlier : Clock::duration::zero();
}

Result<ChosenOutput> find_enabled_output(DesktopSystem& system, DisplayLeaseSet::Locked& locked) {
  auto name = system.enable_virtual_display(locked.names());
  if (!name) return std::unexpected(std::move(name.error()));
  for (int attempt = 0; attempt < kVirtualDisplayTries; ++attempt) {
    // A failed enumeration is one more miss: the output may be on its way.
    auto outputs = system.enumerate_displays();
    if (outputs) {
      for (auto& candidate : *outputs) {
        if (candidate.is_virtual && candidate.device_name == *name) {
          DisplayLease lease = locked.lease(*name);
          return ChosenOutput{std::move(candidate), std::move(lease)};
        }
      }
    }
    if (attempt + 1 < kVirtualDisplayTries) system.sleep(kVirtualDisplayRetryDelay);
  }
  return fail(kNoVirtualDisplayMessage);
}

Result<ChosenOutput> choose_primary_output(DesktopSystem& system) {
  auto outputs = system.enumerate_displays();
  if (!outputs) return std::unexpected(std::move(outputs.error()));
  if (outputs->empty()) return fail(kNoActiveDisplayMessage);
  auto primary = std::find_if(outputs->begin(), outputs->end(),
                              [](const OutputCandidate& c) { return c.primary; });
  if (primary == outputs->end()) primary = outputs->begin();
  return ChosenOutput{std::move(*primary), DisplayLease()};
}

}  // namespace

Result<ChosenOutput> choose_output(bool extend, DesktopSystem& system, DisplayLeaseSet& leases) {
  try {
    auto locked = leases.lock();
    if (!locked) return std::unexpected(std::move(locked.error()));
    // Mirror mode takes no lease, but waits for a running extended search all the same.
    return extend ? find_enabled_output(system, *locked) : choose_primary_output(system);
  } catch (const std::exception& e) {
    // The lock guard has marked the set broken on the way out; this opening ends here.
    return fail(kDisplayAllocationLockFailed, Error(e.what()));
  }
}

Result<std::unique_ptr<DesktopSource>> DesktopSource::open(bool extend,
                                                           std::shared_ptr<DesktopSystem> system,
                                                           DisplayLeaseSet& leases) {
  const bool com_initialized = system->enter_com();
  auto chosen = choose_output(extend, *system, leases);
  if (!chosen) {
    if (com_initialized) system->leave_com();
    return std::unexpected(std::move(chosen.error()));
  }
  return std::unique_ptr<DesktopSource>(
      new DesktopSource(std::move(system), std::move(*chosen), com_initialized));
}

DesktopSource::DesktopSource(std::shared_ptr<DesktopSystem> system, ChosenOutput chosen,
                             bool com_initialized)
    : system_(std::move(system)),
      output_(std::move(chosen.candidate.output)),
      output_width_(chosen.candidate.width),
      output_height_(chosen.candidate.height),
      lease_(std::move(chosen.lease)),
      com_initialized_(com_initialized) {
  stream_start_ = system_->now();
  last_frame_ = stream_start_ - kRepeatAfter;  // the first frame is a repeat: never wait for a change
  input_ = InputState{chosen.candidate.x, chosen.candidate.y, chosen.candidate.width,
                      chosen.candidate.height, false};
}

DesktopSource::~DesktopSource() { release(); }

std::pair<std::uint32_t, std::uint32_t> DesktopSource::frame_size() const {
  return {static_cast<std::uint32_t>(std::max(output_width_, 1)),
          static_cast<std::uint32_t>(std::max(output_height_, 1))};
}

Status DesktopSource::configure(const OperatingPoint& op) {
  release_left_button(input_, system_->input());
  if (encoder_) {
    encoder_->release();
    encoder_.reset();
  }
  if (capture_) {
    capture_->release();
    capture_.reset();
  }
  auto capture = output_->open_capture(op.width, op.height, op.fps);
  if (!capture) return std::unexpected(std::move(capture.error()));
  auto luid = output_->adapter_luid();
  if (!luid) {
    (*capture)->release();
    return std::unexpected(std::move(luid.error()));
  }
  auto encoder = (*capture)->create_encoder(*luid, op);
  if (!encoder) {
    (*capture)->release();
    return std::unexpected(std::move(encoder.error()));
  }
  operating_point_ = op;
  capture_ = std::move(*capture);
  encoder_ = std::move(*encoder);
  return {};
}

Result<std::optional<Bytes>> DesktopSource::next_frame(bool force_keyframe) {
  const bool repeat = force_keyframe || since(last_frame_, system_->now()) > kRepeatAfter;
  if (!capture_) return fail(kCaptureNotConfiguredMessage);
  auto frame = capture_->capture_frame(0, repeat);
  if (!frame) return std::unexpected(std::move(frame.error()));
  if (!*frame) return std::optional<Bytes>();
  const Clock::time_point now = system_->now();
  const auto timestamp =
      std::chrono::duration_cast<std::chrono::microseconds>(since(stream_start_, now));
  auto unit = encoder_->encode(***frame, static_cast<std::uint64_t>(timestamp.count()),
                               force_keyframe);
  if (!unit) return std::unexpected(std::move(unit.error()));
  if (*unit) last_frame_ = now;
  return std::move(*unit);
}

Status DesktopSource::handle_control(const Json& message) {
  std::optional<StreamSize> stream;
  if (operating_point_) stream = StreamSize{operating_point_->width, operating_point_->height};
  return inject_input(input_, message, stream, system_->input());
}

void DesktopSource::release() {
  if (released_) return;
  released_ = true;
  // The lease goes back only once the capture is gone: a session that leased this output while
  // the capture's duplication still existed would not be its first capture and would stay on
  // GDI capture for its whole life.
  if (capture_) {
    capture_->release();
    capture_.reset();
  }
  if (encoder_) {
    encoder_->release();
    encoder_.reset();
  }
  lease_.release();
  output_.reset();
  release_left_button(input_, system_->input());
  if (com_initialized_) {
    com_initialized_ = false;
    system_->leave_com();
  }
}

}  // namespace zelvane

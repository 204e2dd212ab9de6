#include "win/capture/capture_rules.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace zelvane {

bool falls_back_to_gdi(std::int32_t code) {
  return code == hr::kNotCurrentlyAvailable || code == hr::kInvalidArg ||
         code == hr::kUnsupported;
}

AcquireOutcome classify_acquire(std::int32_t code) {
  if (code >= 0) return AcquireOutcome::frame;
  if (code == hr::kAccessLost || code == hr::kInvalidCall) return AcquireOutcome::lost;
  if (code == hr::kWaitTimeout) return AcquireOutcome::timed_out;
  return AcquireOutcome::failed;
}

std::string capture_key(std::int32_t luid_high, std::uint32_t luid_low,
                        std::string_view device_name) {
  std::string key = std::to_string(luid_high);
  key += ':';
  key += std::to_string(luid_low);
  key += ':';
  key += device_name;
  return key;
}

CaptureLease::CaptureLease(CaptureLease&& other) noexcept
    : key_(std::move(other.key_)),
      registry_(std::move(other.registry_)),
      first_(other.first_) {
  other.registry_.reset();
}

CaptureLease& CaptureLease::operator=(CaptureLease&& other) noexcept {
  if (this != &other) {
    release();
    key_ = std::move(other.key_);
    registry_ = std::move(other.registry_);
    other.registry_.reset();
    first_ = other.first_;
  }
  return *this;
}

void CaptureLease::release() {
  if (!registry_) return;
  // Moved out first: the registry may be the last owner of nothing but itself.
  std::shared_ptr<CaptureRegistry> registry = std::move(registry_);
  registry_.reset();
  registry->release(*this);
}

std::shared_ptr<CaptureRegistry> CaptureRegistry::process() {
  static auto* registry = new std::shared_ptr<CaptureRegistry>(std::make_shared<CaptureRegistry>());
  return *registry;
}

Result<CaptureLease> CaptureRegistry::acquire(std::string key) {
  std::lock_guard lock(mutex_);
  if (broken_) return fail("Capture allocation lock failed");
  try {
    std::uint64_t& count = counts_[key];
    const bool first = count == 0;
    ++count;
    return CaptureLease(std::move(key), shared_from_this(), first);
  } catch (const std::bad_alloc&) {
    // The map may be left half-changed; nothing it says can be trusted from here on.
    broken_ = true;
    return fail("Capture allocation lock failed");
  }
}

void CaptureRegistry::release(CaptureLease& lease) {
  std::lock_guard lock(mutex_);
  if (broken_) return;
  auto it = counts_.find(lease.key());
  if (it == counts_.end()) return;
  if (--it->second == 0) counts_.erase(it);
}

std::uint64_t CaptureRegistry::count(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(key);
  return it == counts_.end() ? 0 : it->second;
}

void CaptureRegistry::mark_broken() {
  std::lock_guard lock(mutex_);
  broken_ = true;
}

bool compat_size_ok(std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return false;
  return std::uint64_t(width) * std::uint64_t(height) * 4 <= kMaxCompatPixelBytes;
}

std::optional<PointerClip> clip_pointer(std::int32_t x, std::int32_t y,
                                        std::uint32_t shape_width, std::uint32_t shape_height,
                                        std::uint32_t desktop_width,
                                        std::uint32_t desktop_height) {
  // 64-bit throughout: x + a 32-bit width overflows 32 bits near the edges of the range.
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t top = std::max<std::int64_t>(y, 0);
  const std::int64_t right = std::min<std::int64_t>(
      std::max<std::int64_t>(std::int64_t{x} + shape_width, 0), desktop_width);
  const std::int64_t bottom = std::min<std::int64_t>(
      std::max<std::int64_t>(std::int64_t{y} + shape_height, 0), desktop_height);
  if (right <= left || bottom <= top) return std::nullopt;
  PointerClip clip;
  clip.left = static_cast<std::uint32_t>(left);
  clip.top = static_cast<std::uint32_t>(top);
  clip.width = static_cast<std::uint32_t>(std::min<std::int64_t>(right - left, kPointerStagingSize));
  clip.height =
      static_cast<std::uint32_t>(std::min<std::int64_t>(bottom - top, kPointerStagingSize));
  clip.origin_x = static_cast<std::int32_t>(x - left);
  clip.origin_y = static_cast<std::int32_t>(y - top);
  return clip;
}

bool pointer_drawn(bool draw_cursor, bool visible, std::uint32_t rotation, bool has_shape) {
  return draw_cursor && visible && (rotation == 0 || rotation == 1) && has_shape;
}

std::optional<std::uint32_t> processor_rotation(std::uint32_t rotation) {
  if (rotation >= 2 && rotation <= 4) return rotation - 1;
  return std::nullopt;
}

bool diagnostics_enabled() { return std::getenv("DRAVILEN_DEBUG") != nullptr; }

}  // namespace zelvane

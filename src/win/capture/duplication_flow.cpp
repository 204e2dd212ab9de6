#include "win/capture/duplication_flow.h"

#include <algorithm>

namespace zelvane {

HrStatus open_duplication(DuplicationState& state, DuplicationSteps& steps) {
  steps.release_duplication();
  state.duplication_open = false;
  if (auto opened = steps.duplicate_output(); !opened) return opened;

  const DuplicationMode mode = steps.duplication_mode();
  state.rotation = mode.rotation;
  // A rotation change of the same size (0 to 180 degrees) needs a new processor as much as a new
  // size does: the stream rotation is set when the processor is built.
  const bool rebuild = !state.has_processor || mode.width != state.desktop_width ||
                       mode.height != state.desktop_height ||
                       mode.rotation != state.processor_rotation;
  if (rebuild) {
    // The old processor is being replaced piece by piece; after a failure it is no longer one
    // that matches any size.
    state.has_processor = false;
    if (auto built = steps.setup_video_processor(mode.width, mode.height, mode.rotation);
        !built) {
      steps.release_duplication();
      return built;
    }
    state.desktop_width = mode.width;
    state.desktop_height = mode.height;
    state.processor_rotation = mode.rotation;
    state.has_processor = true;
    state.has_frame = false;
  }
  state.duplication_open = true;
  return {};
}

std::optional<CursorImage> pointer_image(const PointerShapeInfo& info,
                                         std::span<const std::uint8_t> bytes) {
  const std::int32_t hx = std::max(info.hotspot_x, 0);
  const std::int32_t hy = std::max(info.hotspot_y, 0);
  switch (info.type) {
    case 1:
      return CursorImage::from_monochrome(info.width, info.height, info.pitch, bytes, hx, hy);
    case 2:
      return CursorImage::from_color(info.width, info.height, info.pitch, bytes, hx, hy);
    case 4:
      return CursorImage::from_masked_color(info.width, info.height, info.pitch, bytes, hx, hy);
    default:
      return std::nullopt;
  }
}

namespace {

Result<Captured> produce(DuplicationSteps& steps) {
  if (auto produced = steps.produce_frame(); !produced) return std::unexpected(produced.error());
  return Captured::frame;
}

}  // namespace

Result<Captured> capture_duplicated_frame(DuplicationState& state, DuplicationSteps& steps,
                                          std::uint32_t timeout_ms, bool repeat) {
  if (!state.duplication_open) {
    // A duplication that cannot be re-opened yet (a full-screen program, the secure desktop, a
    // mode change in progress) is no error: the session waits and asks again.
    if (!open_duplication(state, steps)) {
      steps.sleep_ms(timeout_ms);
      return Captured::nothing;
    }
  }

  const AcquiredFrame acquired = steps.acquire_next_frame(timeout_ms);
  switch (classify_acquire(acquired.hr)) {
    case AcquireOutcome::lost:
      steps.diagnostic("desktop duplication lost (" +
                       steps.windows_error(acquired.hr).chain_text() + "); recreating");
      steps.release_duplication();
      state.duplication_open = false;
      return Captured::nothing;
    case AcquireOutcome::timed_out:
      if (repeat && state.has_frame) return produce(steps);
      return Captured::nothing;
    case AcquireOutcome::failed:
      // Nothing was acquired, so there is no frame to release.
      return fail("AcquireNextFrame", steps.windows_error(acquired.hr));
    case AcquireOutcome::frame:
      break;
  }

  const FrameInfo& info = acquired.info;
  PointerState& pointer = state.pointer;
  bool pointer_changed = false;
  if (info.last_mouse_update_time != 0) {
    pointer_changed = pointer.x != info.pointer_x || pointer.y != info.pointer_y ||
                      pointer.visible != info.pointer_visible;
    pointer.x = info.pointer_x;
    pointer.y = info.pointer_y;
    pointer.visible = info.pointer_visible;
  }

  bool changed = false;
  if (info.pointer_shape_buffer_size != 0) {
    pointer.shape_buffer.resize(info.pointer_shape_buffer_size);
    pointer.shape_buffer.shrink_to_fit();
    if (auto shape = steps.pointer_shape(pointer.shape_buffer)) {
      pointer.shape = pointer_image(*shape, pointer.shape_buffer);
      changed = state.draw_cursor;
    } else {
      changed = pointer_changed && state.draw_cursor;
    }
  } else {
    changed = pointer_changed && state.draw_cursor;
  }

  if (acquired.has_resource && info.last_present_time != 0) {
    if (auto copied = steps.copy_frame(); !copied) {
      steps.release_frame();
      return std::unexpected(copied.error());
    }
    state.has_frame = true;
    changed = true;
  }
  steps.release_frame();

  if (state.has_frame && (changed || repeat)) return produce(steps);
  return Captured::nothing;
}

}  // namespace zelvane

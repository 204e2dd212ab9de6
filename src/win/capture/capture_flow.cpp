#include "win/capture/capture_flow.h"

namespace zelvane {
namespace {

// GDI capture reads the desktop as it lies, so the image is never rotated.
Result<CaptureBackend> start_compatible(DuplicationState& state, CaptureSteps& steps,
                                        std::uint32_t width, std::uint32_t height) {
  state.desktop_width = width;
  state.desktop_height = height;
  state.rotation = 1;
  if (auto built = steps.setup_video_processor(width, height, 1); !built) {
    return std::unexpected(built.error().error);
  }
  state.has_processor = true;
  return CaptureBackend::Compatible;
}

}  // namespace

Result<CaptureBackend> open_capture(DuplicationState& state, CaptureSteps& steps,
                                    bool first_of_output, std::uint32_t output_width,
                                    std::uint32_t output_height) {
  if (!first_of_output) {
    if (auto made = steps.create_compatible(); !made) return std::unexpected(made.error());
  }
  if (auto made = steps.create_device(); !made) return std::unexpected(made.error());
  if (!first_of_output) return start_compatible(state, steps, output_width, output_height);

  auto duplicated = open_duplication(state, steps);
  if (duplicated) return CaptureBackend::Duplication;
  if (!falls_back_to_gdi(duplicated.error().hr)) {
    return std::unexpected(duplicated.error().error);
  }
  steps.release_duplication();
  if (auto made = steps.create_compatible(); !made) {
    return fail(kCompatibleFallbackContext, made.error());
  }
  return start_compatible(state, steps, output_width, output_height);
}

void release_capture(DuplicationState& state, CaptureSteps& steps, CaptureLease& lease) {
  lease.release_after([&] {
    steps.release_objects();
    state.pointer = PointerState{};
    state.has_processor = false;
    state.has_frame = false;
    state.duplication_open = false;
  });
}

}  // namespace zelvane

// What a duplication capture does with each answer Windows gives it, as plain code over a small
// state record and an interface of steps. DesktopCapture implements the steps with DXGI and
// Direct3D 11 calls; the tests implement them with a script, so every path (lost access, time-outs,
// pointer-only updates, failed re-opens, mode changes) runs without a graphics processor.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cursor/cursor_image.h"
#include "util/error.h"
#include "win/capture/capture_rules.h"

namespace zelvane {

struct PointerState {
  // Desktop position of the top-left corner of the pointer image, relative to the output.
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool visible = false;
  std::optional<CursorImage> shape;
  // Receives the raw shape; grown and shrunk to each shape's size.
  std::vector<std::uint8_t> shape_buffer;
};

struct DuplicationState {
  bool duplication_open = false;
  // A video processor (and the textures around it) exists for desktop_width x desktop_height
  // at processor_rotation.
  bool has_processor = false;
  std::uint32_t desktop_width = 0;
  std::uint32_t desktop_height = 0;
  std::uint32_t processor_rotation = 0;
  // DXGI_MODE_ROTATION of the captured image.
  std::uint32_t rotation = 1;
  bool has_frame = false;
  bool draw_cursor = true;
  PointerState pointer;
};

// The parts of DXGI_OUTDUPL_FRAME_INFO that the capture reads.
struct FrameInfo {
  std::int64_t last_present_time = 0;
  std::int64_t last_mouse_update_time = 0;
  bool pointer_visible = false;
  std::int32_t pointer_x = 0;
  std::int32_t pointer_y = 0;
  std::uint32_t pointer_shape_buffer_size = 0;
};

struct AcquiredFrame {
  std::int32_t hr = 0;
  FrameInfo info;
  bool has_resource = false;
};

// DXGI_OUTDUPL_POINTER_SHAPE_INFO.
struct PointerShapeInfo {
  std::uint32_t type = 0;  // 1 monochrome, 2 colour, 4 masked colour
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pitch = 0;
  std::int32_t hotspot_x = 0;
  std::int32_t hotspot_y = 0;
};

// The size and rotation of a new duplication (DXGI_OUTDUPL_DESC).
struct DuplicationMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rotation = 0;
};

class DuplicationSteps {
 public:
  virtual ~DuplicationSteps() = default;

  // IDXGIOutput1::DuplicateOutput; its error already reads "DuplicateOutput: ...".
  virtual HrStatus duplicate_output() = 0;
  virtual DuplicationMode duplication_mode() = 0;
  // Builds the desktop-sized textures, the video processor and the NV12 pool anew.
  virtual HrStatus setup_video_processor(std::uint32_t desktop_width,
                                         std::uint32_t desktop_height,
                                         std::uint32_t rotation) = 0;
  virtual void release_duplication() = 0;

  virtual AcquiredFrame acquire_next_frame(std::uint32_t timeout_ms) = 0;
  // GetFramePointerShape into buffer; nothing when the call fails.
  virtual std::optional<PointerShapeInfo> pointer_shape(std::span<std::uint8_t> buffer) = 0;
  // The acquired desktop image into desktop_copy.
  virtual Status copy_frame() = 0;
  // The acquired resource, then the frame itself.
  virtual void release_frame() = 0;
  // Pointer into composition, then one NV12 texture of the pool; the texture is kept by the
  // implementation for its caller.
  virtual Status produce_frame() = 0;

  virtual void sleep_ms(std::uint32_t ms) = 0;
  virtual Error windows_error(std::int32_t hr) = 0;
  // A diagnostic line (without line end), written only when diagnostics are enabled.
  virtual void diagnostic(const std::string& line) = 0;
};

enum class Captured { nothing, frame };

// Opens a new duplication and, when its mode differs from the one the processor was built for,
// rebuilds the processor. The new size is kept only once the rebuild worked, and a failed rebuild
// leaves no processor behind, so the next open tries again instead of streaming an old-sized one.
HrStatus open_duplication(DuplicationState& state, DuplicationSteps& steps);

Result<Captured> capture_duplicated_frame(DuplicationState& state, DuplicationSteps& steps,
                                          std::uint32_t timeout_ms, bool repeat);

// A shape as GetFramePointerShape gives it, as a CursorImage (negative hot-spot parts clamped).
std::optional<CursorImage> pointer_image(const PointerShapeInfo& info,
                                         std::span<const std::uint8_t> bytes);

}  // namespace zelvane

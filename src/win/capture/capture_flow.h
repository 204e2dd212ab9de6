// How a desktop capture comes to be and goes, for both backends: in what order an open makes its
// objects, which backend it ends with, which errors end it and how they read, and the teardown.
// DesktopCapture implements the steps with Direct3D 11, DXGI and GDI; the tests implement them
// with a script, so the order of an open is held without a graphics processor.
#pragma once

#include <cstdint>

#include "util/error.h"
#include "win/capture/capture_rules.h"
#include "win/capture/duplication_flow.h"

namespace zelvane {

enum class CaptureBackend { Duplication, Compatible, None };

// The context of a GDI capture that could not be made after duplication refused the output. The
// session's failure report looks for "compatible capture" in it, so the wording stays.
inline constexpr const char* kCompatibleFallbackContext =
    "Windows compatible capture initialization";

class CaptureSteps : public DuplicationSteps {
 public:
  // The GDI capture of the output's rectangle; its errors are the GDI capture's own texts.
  virtual Status create_compatible() = 0;
  // The Direct3D 11 device on the output's adapter with its video device and video context;
  // the errors carry the context of the call that failed.
  virtual Status create_device() = 0;
  // Every object of the capture but its registry lease, for either backend: device, duplication,
  // textures, video processor, the GDI capture.
  virtual void release_objects() = 0;
};

// Everything of an open after the output's lease is taken. A capture that is not the first of its
// output in the process uses GDI capture, made before the device so that its own error (no screen
// DC, say) is the one reported, as it is. The first one duplicates the output; when duplication
// refuses it at open (another process holds it, or the output cannot be duplicated from this
// adapter) it settles for GDI capture, whose failure then reads under kCompatibleFallbackContext.
// On failure the caller releases whatever was made, the lease last.
Result<CaptureBackend> open_capture(DuplicationState& state, CaptureSteps& steps,
                                    bool first_of_output, std::uint32_t output_width,
                                    std::uint32_t output_height);

// The whole capture's teardown: its objects, then its lease on the output. While a duplication
// still exists the next capture of the output must not see itself as first, or its
// DuplicateOutput fails and it settles for GDI capture for good. The state is left empty.
void release_capture(DuplicationState& state, CaptureSteps& steps, CaptureLease& lease);

}  // namespace zelvane

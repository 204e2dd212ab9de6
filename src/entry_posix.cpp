#include "entry.h"

namespace zelvane {

Status run_prepare_display() { return fail("--prepare-display needs Windows"); }

Status run_windowed() { return fail("The windowed program needs Windows"); }

}  // namespace zelvane

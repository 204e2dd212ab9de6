#include "entry.h"

namespace zelvane {

Status run_prepare_display() { return fail("The virtual display is not available in this build"); }

Status run_windowed() { return fail("The windowed program is not available in this build"); }

}  // namespace zelvane

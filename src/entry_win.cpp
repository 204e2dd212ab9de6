#include "entry.h"
#include "win/monitors/displays.h"

namespace zelvane {

Status run_prepare_display() { return win::prepare_virtual_display(); }

Status run_windowed() { return fail("The windowed program is not available in this build"); }

}  // namespace zelvane

#include "entry.h"
#include "win/monitors/displays.h"
#include "win/shell/run_gui.h"

namespace zelvane {

Status run_prepare_display() { return win::prepare_virtual_display(); }

Status run_windowed() { return win::run_gui(); }

}  // namespace zelvane

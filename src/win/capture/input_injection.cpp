#include "win/capture/input_injection.h"

#include <windows.h>

namespace zelvane::win {

bool SendInputPort::send(const MouseInput& input) {
  INPUT event{};
  event.type = INPUT_MOUSE;
  event.mi.dx = input.dx;
  event.mi.dy = input.dy;
  event.mi.mouseData = static_cast<DWORD>(input.mouse_data);
  event.mi.dwFlags = input.flags;
  event.mi.time = 0;
  event.mi.dwExtraInfo = 0;
  // Windows answers 0 when a protected or elevated window has the input (UIPI).
  return SendInput(1, &event, sizeof(INPUT)) == 1;
}

VirtualScreen SendInputPort::virtual_screen() {
  return VirtualScreen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                       GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

}  // namespace zelvane::win

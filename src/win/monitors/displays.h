// The desktop outputs of this PC and the virtual display driver's place among them. Nothing here
// keeps state: every call reads Windows afresh, and enabling changes the display settings of the
// whole desktop (for every program, stored in the registry, never restored). Runs on the calling
// thread; callers that may enable concurrently serialise themselves.
#pragma once

#include <windows.h>

#include <dxgi1_2.h>
#include <setupapi.h>
#include <wrl/client.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "util/error.h"
#include "win/common/scoped_handle.h"
#include "win/monitors/display_rules.h"

namespace zelvane::win {

// GUID_DEVCLASS_DISPLAY, the display adapter class (MinGW has no devguid.h).
inline constexpr GUID kDisplayClassGuid = {
    0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Device information sets, released with SetupDiDestroyDeviceInfoList.
struct DeviceInfoListTraits {
  using Handle = HDEVINFO;
  static Handle null() { return INVALID_HANDLE_VALUE; }
  static bool is_valid(Handle h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  static void close(Handle h) { SetupDiDestroyDeviceInfoList(h); }
};
using ScopedDeviceInfoList = ScopedHandle<DeviceInfoListTraits>;

// One active output of the desktop. Owns its texts and one reference on each COM object.
struct DisplayOutput {
  std::string adapter_description;  // empty when the adapter's description cannot be read
  std::string device_name;          // GDI name, e.g. "\\.\DISPLAY1"
  std::string friendly_name;        // empty when no active path names this device
  std::string device_path;          // empty likewise
  Microsoft::WRL::ComPtr<IDXGIAdapter1> adapter;
  Microsoft::WRL::ComPtr<IDXGIOutput1> output;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  HMONITOR monitor = nullptr;
  std::uint32_t rotation = 0;  // DXGI_MODE_ROTATION
  bool primary = false;
  bool is_virtual = false;
};

// The outputs attached to the desktop, in adapter order and within an adapter in output order,
// from a new DXGI factory on every call (a cached one would not see a newly attached output).
Result<std::vector<DisplayOutput>> enumerate_displays();

// Whether the device at OWNED_INSTANCE_ID exists and carries the driver's hardware id. Every
// failure reads as "no".
bool virtual_display_installed();

// The hardware ids of one device of a device information set; empty when they cannot be read.
std::vector<std::string> read_hardware_ids(HDEVINFO set, SP_DEVINFO_DATA& device);

// enable_virtual_display of display_rules.h over settings, with this thread per-monitor DPI aware
// for the call and as it was afterwards. Windows gives a DPI-unaware thread (the installer's and
// --prepare-display's: neither program declares DPI awareness) desktop coordinates scaled down
// when the display is scaled above 100 %, while a display mode is placed in real pixels: the
// right edge would come out too small and the virtual output would land on top of the desktop.
// Per thread, so that the caller's own windows stay as they are.
Result<std::string> enable_virtual_display_in_real_pixels(DisplaySettings& settings,
                                                          const std::set<std::string>& skip);

// Attaches or moves the first virtual output whose GDI name is not in skip, and returns that
// name. An output that is attached and overlaps no other output is left where it is. Computed in
// real pixels on any thread (enable_virtual_display_in_real_pixels).
Result<std::string> enable_virtual_display(const std::set<std::string>& skip);

// enable_virtual_display with nothing skipped, for callers that only want the output ready.
Status prepare_virtual_display();

}  // namespace zelvane::win

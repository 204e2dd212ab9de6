// The decisions behind the desktop outputs and the virtual display, as plain data so they are
// tested without Windows: recognising the virtual display driver's outputs and device, reading
// SetupAPI's multi-strings, where a virtual output goes and which mode it gets. displays.cpp is
// the thin layer that feeds these from Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace zelvane::win {

// The device instance id of the virtual display device that the installer creates and removes.
inline constexpr std::string_view OWNED_INSTANCE_ID = "ROOT\\ZELVANEVDD\\0000";

// What the virtual display driver's device and outputs report about themselves.
inline constexpr std::string_view kDriverHardwareIds[] = {"wbzvdd", "root\\wbzvdd"};
inline constexpr std::string_view kAdapterDeviceIdMarker = "ZELVANEVDD";
inline constexpr std::string_view kVirtualMonitorName = "VDD by WBZ";
inline constexpr std::string_view kEdidManufacturerLetters = "WBZ";
inline constexpr std::uint16_t kEdidProductCode = 0x1337;
// "#", the manufacturer letters, the product code as four upper-case hex digits, "#".
inline constexpr std::string_view kDevicePathMarker = "#WBZ1337#";

inline constexpr std::uint32_t kPreferredWidth = 1920;
inline constexpr std::uint32_t kPreferredHeight = 1080;
inline constexpr std::uint32_t kPreferredFrequency = 60;
inline constexpr std::uint32_t kVirtualBitsPerPixel = 32;
inline constexpr std::uint32_t kAdaptersExamined = 64;
inline constexpr std::size_t kHardwareIdBufferBytes = 8192;
// DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY: the fields a
// placement change sets; everything else in the mode stays as Windows reported it.
inline constexpr std::uint32_t kPlacementFields = 0x5C0020;

// The error texts of enabling. The session's failure report looks for the first one's wording.
inline constexpr std::string_view kNotEnumeratedMessage =
    "Virtual display is not yet enumerated; restart may be required";
inline constexpr std::string_view kNotReadyMessage = "Virtual display is not ready";
inline constexpr std::string_view kModeUnreadableMessage = "Could not read virtual display mode";
inline constexpr std::string_view kEnableFailedPrefix = "Could not enable virtual display: ";

// EDID ids of a display-configuration target; the ids mean nothing when valid is false.
struct EdidIds {
  bool valid = false;
  std::uint16_t manufacturer_id = 0;  // as reported (byte order is not to be trusted)
  std::uint16_t product_code = 0;
  bool operator==(const EdidIds&) const = default;
};

// The edidIdsValid flag of DISPLAYCONFIG_TARGET_DEVICE_NAME_FLAGS, whose value has
// friendlyNameFromEdid in bit 0, friendlyNameForced in bit 1 and edidIdsValid in bit 2.
inline constexpr std::uint32_t kEdidIdsValidFlag = 0x4;

// The EDID ids of a target as DisplayConfigGetDeviceInfo reports them: flags (the value of its
// DISPLAYCONFIG_TARGET_DEVICE_NAME_FLAGS), edidManufactureId, edidProductCodeId.
EdidIds edid_ids(std::uint32_t target_flags, std::uint16_t manufacturer_id,
                 std::uint16_t product_code);

// What one active display-configuration path says about its source and target.
struct PathNames {
  std::string device_name;  // the source's GDI name, e.g. "\\.\DISPLAY1"
  std::string friendly_name;
  std::string device_path;
  EdidIds edid;
};

// Each code 1..26 is "A".."Z"; any other code is "?".
std::string pnp_letters(unsigned first, unsigned second, unsigned third);

// The three letters of a 16-bit EDID manufacturer id (bits 14-10, 9-5, 4-0; bit 15 ignored).
std::string edid_manufacturer_letters(std::uint16_t id);

std::string ascii_upper(std::string_view text);

// Whether an output belongs to the virtual display driver, by its monitor friendly name (trimmed,
// case-sensitive), its device path (ASCII upper-cased, searched for the marker) or its EDID ids
// (manufacturer letters tried in both byte orders).
bool is_virtual_display(std::string_view friendly_name, std::string_view device_path,
                        const EdidIds& edid);

// Whether a device with these hardware ids is the driver's: an id equal to one of the driver's,
// ignoring ASCII case, with nothing before or after it.
bool is_driver_hardware_id(const std::vector<std::string>& ids);

// Little-endian pairs of bytes as UTF-16 units; a trailing odd byte is dropped.
std::u16string bytes_to_u16(std::span<const std::uint8_t> bytes);

// A REG_MULTI_SZ value (NUL-separated, NUL-padded) as its texts, empty pieces skipped, a last
// piece without a closing NUL kept.
std::vector<std::string> split_multi_sz(std::u16string_view units);

// The first record for this GDI device name (compared exactly), or null. A source that drives
// several monitors (a clone) appears once per target; the first one listed speaks for it.
const PathNames* find_path_names(const std::vector<PathNames>& paths,
                                 std::string_view device_name);

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const Rect&) const = default;
};

// Touching edges do not overlap. Computed without overflow for any 32-bit values.
bool rects_overlap(const Rect& a, const Rect& b);

// An active output as enabling sees it.
struct OutputPlace {
  std::string device_name;
  Rect rect;
};

// The largest x + width over the outputs, 0 when there are none.
std::int32_t right_edge(std::span<const OutputPlace> outputs);

struct DisplayMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t frequency = 0;
};

// One display adapter as EnumDisplayDevicesW reports it, with its first monitor (empty texts when
// that could not be read).
struct AdapterEntry {
  std::string device_name;  // DeviceName
  std::string device_id;    // DeviceID
  bool attached = false;    // DISPLAY_DEVICE_ATTACHED_TO_DESKTOP
  std::string monitor_string;  // the monitor's DeviceString
  std::string monitor_id;      // the monitor's DeviceID, its device interface path
};

// The adapter's device id holds the marker, or its first monitor looks like the driver's
// (its interface path standing in for the device path, without EDID ids).
bool is_virtual_adapter(const AdapterEntry& adapter);

// Which mode a virtual output that is not on the desktop gets: the first 1920 x 1080 at 60 Hz,
// else mode 0. mode_at reads one mode by index and says nothing once the list ends. nullopt
// when mode 0 cannot be read.
template <class ModeAt>
std::optional<std::uint32_t> choose_mode_index(ModeAt&& mode_at) {
  auto preferred = [](const DisplayMode& m) {
    return m.width == kPreferredWidth && m.height == kPreferredHeight &&
           m.frequency == kPreferredFrequency;
  };
  std::optional<DisplayMode> first = mode_at(std::uint32_t{0});
  if (!first) return std::nullopt;
  if (preferred(*first)) return 0;
  for (std::uint32_t i = 1;; ++i) {
    std::optional<DisplayMode> m = mode_at(i);
    if (!m) return 0;
    if (preferred(*m)) return i;
  }
}

// What enabling needs from Windows. The Windows implementation keeps every mode record it read,
// so apply_mode changes only the placement fields of the record Windows gave.
class DisplaySettings {
 public:
  virtual ~DisplaySettings() = default;
  // The active outputs (enumerate_displays); its error ends enabling unchanged.
  virtual Result<std::vector<OutputPlace>> active_outputs() = 0;
  // Adapter i, or nullopt when EnumDisplayDevicesW fails for it.
  virtual std::optional<AdapterEntry> adapter(std::uint32_t index) = 0;
  // Mode i of the device, or nullopt once EnumDisplaySettingsW fails.
  virtual std::optional<DisplayMode> mode(const std::string& device, std::uint32_t index) = 0;
  // The device's current settings (ENUM_CURRENT_SETTINGS).
  virtual std::optional<DisplayMode> current_mode(const std::string& device) = 0;
  // Applies the mode read earlier (index, or the current one for nullopt) at (x, y) with 32 bits
  // per pixel, updating the registry; returns ChangeDisplaySettingsExW's result.
  virtual long apply_mode(const std::string& device, std::optional<std::uint32_t> index,
                          std::int32_t x, std::int32_t y) = 0;
};

// Finds the first virtual adapter outside skip, attaches or moves it when it needs that, and
// returns its GDI device name.
Result<std::string> enable_virtual_display(DisplaySettings& settings,
                                           const std::set<std::string>& skip);

// The first of wanted that set accepts, tried in order; set(context) changes the thread's DPI
// awareness and gives the context it had before, or a null one when it refuses. The result is
// the thread's context from before the change (what to put back later), null when every one was
// refused. Context is a pointer-like handle (DPI_AWARENESS_CONTEXT on Windows).
template <class Context, class Set>
Context enter_first_accepted(std::span<const Context> wanted, Set&& set) {
  for (const Context& context : wanted) {
    if (Context previous = set(context)) return previous;
  }
  return Context{};
}

}  // namespace zelvane::win

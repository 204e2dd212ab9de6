#include "win/monitors/displays.h"

#include <array>
#include <map>

#include "win/common/scoped_handle.h"
#include "win/common/wide.h"
#include "win/common/win_error.h"
#include "win/monitors/dpi_awareness.h"

namespace zelvane::win {
namespace {

using Microsoft::WRL::ComPtr;

// Ties the plain number in display_rules.h, which includes no Windows header, to the real flags:
// 0x20 + 0x40000 + 0x80000 + 0x100000 + 0x400000 = 0x5C0020.
static_assert(kPlacementFields ==
              (DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY));
// A 20-byte header plus 32 UTF-16 units of device name: 20 + 64 = 84.
static_assert(sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME) == 84);
// The header (20), flags, output technology, EDID ids and connector instance (16), then 64 and 128
// UTF-16 units of text: 20 + 16 + 128 + 256 = 420.
static_assert(sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME) == 420);

// request is zero-filled by the caller; its header says what is asked and how big the answer is.
template <class Request>
bool get_device_info(Request& request, DISPLAYCONFIG_DEVICE_INFO_TYPE type, LUID adapter,
                     UINT32 id) {
  // The header sits at the start of the larger request, and Windows writes the answer behind it,
  // so size must cover the whole request and not just the header.
  request.header.type = type;
  request.header.size = sizeof request;
  request.header.adapterId = adapter;
  request.header.id = id;
  return DisplayConfigGetDeviceInfo(&request.header) == ERROR_SUCCESS;
}

// The names of every active display-configuration path. Any failure gives no names at all: the
// outputs are still listed, only without monitor names.
std::vector<PathNames> read_path_names() {
  UINT32 path_count = 0, mode_count = 0;
  if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &path_count, &mode_count) !=
      ERROR_SUCCESS) {
    return {};
  }
  std::vector<DISPLAYCONFIG_PATH_INFO> paths(path_count);
  std::vector<DISPLAYCONFIG_MODE_INFO> modes(mode_count);
  // The counts go in as the array capacities and come back as the entries written. If the
  // configuration grew since the sizes were asked for, the call fails and the result is empty.
  if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &path_count, paths.data(), &mode_count,
                         modes.data(), nullptr) != ERROR_SUCCESS) {
    return {};
  }
  // Fewer paths than announced may have been written; without this the loop would query
  // zero-filled entries.
  paths.resize(path_count);

  std::vector<PathNames> names;
  for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
    DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
    if (!get_device_info(source, DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME,
                         path.sourceInfo.adapterId, path.sourceInfo.id)) {
      // A path that cannot be fully named is left out, while the others are still returned.
      continue;
    }
    DISPLAYCONFIG_TARGET_DEVICE_NAME target{};
    if (!get_device_info(target, DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME,
                         path.targetInfo.adapterId, path.targetInfo.id)) {
      continue;
    }

    PathNames record;
    record.device_name = utf8_from_wide(source.viewGdiDeviceName);
    record.friendly_name = utf8_from_wide(target.monitorFriendlyDeviceName);
    record.device_path = utf8_from_wide(target.monitorDevicePath);
    record.edid = edid_ids(target.flags.value, target.edidManufactureId, target.edidProductCodeId);
    names.push_back(std::move(record));
  }
  return names;
}

// EnumDisplayDevicesW for adapter i and its first monitor.
std::optional<AdapterEntry> read_adapter(DWORD index) {
  DISPLAY_DEVICEW adapter{};
  // Windows requires cb to be set before the call, here and for the monitor below.
  adapter.cb = sizeof adapter;
  if (!EnumDisplayDevicesW(nullptr, index, &adapter, 0)) return std::nullopt;
  // The monitor's result is not examined: after a failure the cleared record reads as empty.
  DISPLAY_DEVICEW monitor{};
  monitor.cb = sizeof monitor;
  EnumDisplayDevicesW(adapter.DeviceName, 0, &monitor, EDD_GET_DEVICE_INTERFACE_NAME);

  AdapterEntry entry;
  entry.device_name = utf8_from_wide(adapter.DeviceName);
  entry.device_id = utf8_from_wide(adapter.DeviceID);
  entry.attached = (adapter.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0;
  entry.monitor_string = utf8_from_wide(monitor.DeviceString);
  entry.monitor_id = utf8_from_wide(monitor.DeviceID);
  return entry;
}

DisplayMode mode_of(const DEVMODEW& m) { return {m.dmPelsWidth, m.dmPelsHeight, m.dmDisplayFrequency}; }

// The mode records are kept as Windows filled them, so a placement changes only its own fields.
class WindowsDisplaySettings final : public DisplaySettings {
 public:
  // Keeps just the name and rectangle of each output and passes a failed listing on as its error.
  Result<std::vector<OutputPlace>> active_outputs() override {
    Result<std::vector<DisplayOutput>> outputs = enumerate_displays();
    if (!outputs) return std::unexpected(std::move(outputs.error()));
    std::vector<OutputPlace> places;
    for (const DisplayOutput& o : *outputs) {
      places.push_back({o.device_name, {o.x, o.y, o.width, o.height}});
    }
    return places;
  }

  std::optional<AdapterEntry> adapter(std::uint32_t index) override { return read_adapter(index); }

  std::optional<DisplayMode> mode(const std::string& device, std::uint32_t index) override {
    return read(device, static_cast<DWORD>(index));
  }

  std::optional<DisplayMode> current_mode(const std::string& device) override {
    return read(device, ENUM_CURRENT_SETTINGS);
  }

  long apply_mode(const std::string& device, std::optional<std::uint32_t> index, std::int32_t x,
                  std::int32_t y) override {
    // ENUM_CURRENT_SETTINGS is the largest DWORD value, so the current settings share the map with
    // ordinary indexes such as 0 or 12 without colliding.
    auto found = modes_.find(index ? static_cast<DWORD>(*index) : ENUM_CURRENT_SETTINGS);
    if (found == modes_.end()) return DISP_CHANGE_FAILED;  // not reached: every caller read it
    // Works on a copy, so the stored record stays as Windows filled it and can be applied again.
    DEVMODEW mode = found->second;
    mode.dmPosition.x = x;
    mode.dmPosition.y = y;
    mode.dmBitsPerPel = kVirtualBitsPerPixel;
    // Assigned rather than or-ed, so flags that came with the record are dropped. Width, height
    // and frequency are taken from the record itself.
    mode.dmFields = kPlacementFields;
    const std::wstring name = wide_from_utf8(device);
    return ChangeDisplaySettingsExW(name.c_str(), &mode, nullptr, CDS_UPDATEREGISTRY, nullptr);
  }

 private:
  // Shared by both kinds of read. A failed read stores nothing and leaves an earlier record for
  // that index in place.
  std::optional<DisplayMode> read(const std::string& device, DWORD index) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmDriverExtra = 0;
    const std::wstring name = wide_from_utf8(device);
    if (!EnumDisplaySettingsW(name.c_str(), index, &mode)) return std::nullopt;
    modes_[index] = mode;
    return mode_of(mode);
  }

  // Keyed by mode index alone, not by device: a record belongs to the device that index was last
  // read for. Read a device's mode again before applying it if another device was read in between.
  std::map<DWORD, DEVMODEW> modes_;
};

}  // namespace

// Only a failure to create the factory is an error. An adapter or output that cannot be read costs
// its description or its own entry, and a desktop without outputs gives an empty list.
Result<std::vector<DisplayOutput>> enumerate_displays() {
  const std::vector<PathNames> path_names = read_path_names();

  ComPtr<IDXGIFactory1> factory;
  if (HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(&factory)); FAILED(hr)) {
    return std::unexpected(hresult_error(hr));
  }

  std::vector<DisplayOutput> outputs;
  ComPtr<IDXGIAdapter1> adapter;
  // Taking the address of a ComPtr releases what it held, so one variable serves all rounds. The
  // loop ends at the first index that fails.
  for (UINT a = 0; SUCCEEDED(factory->EnumAdapters1(a, &adapter)); ++a) {
    DXGI_ADAPTER_DESC1 adapter_desc{};
    std::string description;
    if (SUCCEEDED(adapter->GetDesc1(&adapter_desc))) description = utf8_from_wide(adapter_desc.Description);

    ComPtr<IDXGIOutput> output;
    for (UINT o = 0; SUCCEEDED(adapter->EnumOutputs(o, &output)); ++o) {
      DXGI_OUTPUT_DESC desc{};
      // Skipping an output still advances the index, so those after it are examined.
      if (FAILED(output->GetDesc(&desc)) || !desc.AttachedToDesktop) continue;
      ComPtr<IDXGIOutput1> output1;
      if (FAILED(output.As(&output1))) continue;

      DisplayOutput d;
      d.adapter_description = description;
      d.device_name = utf8_from_wide(desc.DeviceName);
      // Copying the pointer adds a reference, so the entry keeps its adapter when the loop moves
      // on.
      d.adapter = adapter;
      d.output = output1;
      const RECT& r = desc.DesktopCoordinates;
      // Desktop coordinates are relative to the primary monitor, so left and top can be negative.
      // An output spanning 1920 to 3840 gets x 1920 and width 1920.
      d.x = r.left;
      d.y = r.top;
      d.width = r.right - r.left;
      d.height = r.bottom - r.top;
      d.monitor = desc.Monitor;
      d.rotation = static_cast<std::uint32_t>(desc.Rotation);
      MONITORINFO info{};
      info.cbSize = sizeof info;
      d.primary = GetMonitorInfoW(desc.Monitor, &info) && (info.dwFlags & MONITORINFOF_PRIMARY);
      // Stays invalid when no path carries this device name; the check below then sees empty texts
      // and no usable EDID ids.
      EdidIds edid;
      if (const PathNames* names = find_path_names(path_names, d.device_name)) {
        d.friendly_name = names->friendly_name;
        d.device_path = names->device_path;
        edid = names->edid;
      }
      d.is_virtual = is_virtual_display(d.friendly_name, d.device_path, edid);
      outputs.push_back(std::move(d));
    }
  }
  return outputs;
}

// The whole zero-filled buffer is split, not just the bytes written, because the padding yields
// empty pieces that are skipped. A value larger than the buffer makes the call fail and gives no
// ids.
std::vector<std::string> read_hardware_ids(HDEVINFO set, SP_DEVINFO_DATA& device) {
  std::array<std::uint8_t, kHardwareIdBufferBytes> buffer{};
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, nullptr, buffer.data(),
                                         static_cast<DWORD>(buffer.size()), nullptr)) {
    return {};
  }
  return split_multi_sz(bytes_to_u16(buffer));
}

// The set starts empty and opening the instance id adds that one device, so no enumeration is
// needed. The hardware ids are then compared as well, since the instance id alone does not show
// whose driver it is.
bool virtual_display_installed() {
  ScopedDeviceInfoList set(SetupDiCreateDeviceInfoList(&kDisplayClassGuid, nullptr));
  if (!set) return false;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  const std::wstring id = wide_from_utf8(OWNED_INSTANCE_ID);
  if (!SetupDiOpenDeviceInfoW(set.get(), id.c_str(), nullptr, 0, &device)) return false;
  return is_driver_hardware_id(read_hardware_ids(set.get(), device));
}

Result<std::string> enable_virtual_display_in_real_pixels(DisplaySettings& settings,
                                                          const std::set<std::string>& skip) {
  const ScopedThreadDpiAwareness real_pixels = per_monitor_dpi_awareness();
  return enable_virtual_display(settings, skip);
}

Result<std::string> enable_virtual_display(const std::set<std::string>& skip) {
  WindowsDisplaySettings settings;
  return enable_virtual_display_in_real_pixels(settings, skip);
}

Status prepare_virtual_display() {
  Result<std::string> name = enable_virtual_display(std::set<std::string>{});
  if (!name) return std::unexpected(std::move(name.error()));
  return {};
}

}  // namespace zelvane::win

// The virtual display driver package as the installer carries it and the driver reads it: file
// names inside the install folder, where the driver looks for its settings, and who signs it.
// The files themselves are copied by the build to <build>/driver (target zelvane_driver_package).
#pragma once

#include <string_view>

namespace zelvane::driver {

// Relative to the install folder.
inline constexpr std::string_view kFolder = "driver";
inline constexpr std::string_view kLibraryFile = "WbzVDD.dll";
inline constexpr std::string_view kInfFile = "WbzVDD.inf";  // UTF-16LE with byte-order mark
inline constexpr std::string_view kCatalogFile = "wbzvdd.cat";
inline constexpr std::string_view kSettingsFile = "vdd_settings.xml";
inline constexpr std::string_view kProvenanceFile = "provenance.json";

// The hardware id the installer gives the device; the INF's model must list it.
inline constexpr std::string_view kDeviceHardwareId = "Root\\WbzVDD";

// HKLM key and REG_SZ value naming the folder (no trailing separator) with vdd_settings.xml.
inline constexpr std::string_view DRIVER_CONFIG_KEY = "SOFTWARE\\Brastelmoor\\VirtualDisplayDriver";
inline constexpr std::string_view kConfigPathValue = "VDDPATH";

// What the signed catalog's Authenticode signer subject holds.
inline constexpr std::string_view kCatalogSignerSubject = "CN=Velmarch Foundation";

// The template's monitor line; it occurs exactly once.
inline constexpr std::string_view kSettingsMonitorCount = "<count>3</count>";

}  // namespace zelvane::driver

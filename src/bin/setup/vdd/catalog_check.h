// Windows checks the driver catalog's Authenticode signature, and who signed it, before anything
// of the driver is installed. No root certificate is imported and no signature policy changed.
#pragma once

#include <string_view>

#include "bin/setup/core/powershell.h"
#include "util/error.h"

namespace zelvane::setup {

inline constexpr std::string_view kInvalidCatalogPath = "Invalid catalog path";
inline constexpr std::string_view kCatalogNotTrusted =
    "Windows did not trust the original driver catalog; installation stopped";

// catalog_path is UTF-8. A failure to run PowerShell at all is returned as that error.
Status verify_driver_catalog(ScriptRunner& runner, std::string_view catalog_path);

}  // namespace zelvane::setup

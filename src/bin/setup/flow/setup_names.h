// Fixed names of the installer that the commit and the setup flow share.
#pragma once

#include <string_view>

#include "win/driver/driver_package.h"

namespace zelvane::setup {

inline constexpr std::string_view INSTALLER_VERSION = "0.4.5";
inline constexpr std::string_view kProductFolderName = "Zelvane";
inline constexpr std::string_view kProgramFile = "Zelvane.exe";
inline constexpr std::string_view kIconFile = "Zelvane.ico";
inline constexpr std::string_view kUninstallerFile = "ZelvaneSetup.exe";
inline constexpr std::string_view kDriverFolder = driver::kFolder;
inline constexpr std::string_view kDriverInfFile = driver::kInfFile;
inline constexpr std::string_view kStagePrefix = ".stage-";
inline constexpr std::string_view kBackupPrefix = ".rollback-";

}  // namespace zelvane::setup

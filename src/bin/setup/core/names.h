// Fixed names and values of the installer: its version, its mutexes, and the names of the folders
// and files it makes around an installation.
#pragma once

#include <string_view>

#include "instance/instance_names.h"

namespace zelvane::setup {

// The only version this installer knows; it names a first install's folder and is written into the
// install record and the uninstall entry.
inline constexpr std::string_view INSTALLER_VERSION = "0.4.5";

// Global namespace, so installers of other logon sessions are excluded too.
inline constexpr std::string_view kInstallerMutexName = "Global\\Zelvane.Setup";
inline constexpr std::wstring_view kInstallerMutexNameWide = L"Global\\Zelvane.Setup";
inline constexpr std::string_view kSenderMutexName = instance::kSenderMutexName;
inline constexpr std::wstring_view kSenderMutexNameWide = instance::kSenderMutexNameWide;

// Under Program Files.
inline constexpr std::string_view kProductFolderName = "Zelvane";
// Beside the install folder, each followed by the run's nanoseconds since 1970.
inline constexpr std::string_view kStagePrefix = ".stage-";
inline constexpr std::string_view kBackupPrefix = ".rollback-";

// Inside the install folder.
inline constexpr std::string_view kProgramFile = "Zelvane.exe";
inline constexpr std::string_view kIconFile = "Zelvane.ico";
inline constexpr std::string_view kUninstallerFile = "ZelvaneSetup.exe";
inline constexpr std::string_view kInstallRecordFile = "zelvane-install.json";

// The device instance id of the driver device the installer makes for itself.
inline constexpr std::string_view OWNED_INSTANCE_ID = "ROOT\\ZELVANEVDD\\0000";

// The command-line argument that asks for an uninstall.
inline constexpr std::wstring_view kUninstallArgument = L"--uninstall";

}  // namespace zelvane::setup

// Putting a verified stage in place: folder renames with a backup of the previous tree, the driver
// on a first install, the install record, the Start-menu shortcut and the uninstall entry, and
// the rollback that moves the new tree aside and the previous one back when any of that fails.
// Everything outside the file system's renames is reached through CommitSystem, so each step can
// be failed in a test; registry and shortcut changes made before a failure are left for the setup
// flow to undo.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bin/setup/core/install_record.h"
#include "bin/setup/files/file_tree.h"
#include "util/error.h"
#include "util/json.h"

namespace zelvane::setup {

inline constexpr std::string_view kBackupExistsMessage = "Backup path already exists";
inline constexpr std::string_view kQuitBeforeSwapMessage =
    "请先从通知区域退出 Zelvane，再重试。 / Quit Zelvane from its tray menu and retry.";
inline constexpr std::string_view kRestoreFailedMessage = "Could not restore previous installation";
inline constexpr std::string_view kMoveAsideFailedMessage =
    "Could not move failed installation aside";

struct CommitContext {
  std::optional<Json> previous_record;  // none on a first install
  bool shared_driver_present = false;
  bool config_owned = false;  // out
  std::string install_folder;
  bool reboot_required = false;  // out
  bool driver_owned = false;     // out
};

// What installing the driver did: whether a device of ours now exists, and whether Windows wants
// a restart for it.
struct DriverOutcome {
  bool device_made = false;
  bool reboot_required = false;
};

class CommitSystem {
 public:
  virtual ~CommitSystem() = default;
  virtual FileSystem& files() = 0;
  // The payload's driver settings template.
  virtual std::span<const std::uint8_t> settings_template() = 0;
  virtual Result<bool> configure_driver_if_unconfigured(const std::string& config_folder,
                                                        std::span<const std::uint8_t> settings) = 0;
  virtual Result<DriverOutcome> install_virtual_display_driver(const std::string& inf_path) = 0;
  virtual Status update_shortcuts(const std::string& install_folder, bool remove, bool desktop) = 0;
  virtual Status write_uninstall_entry(const std::string& install_folder,
                                       std::string_view version) = 0;
};

// The record this commit writes: ownership from the context on a first install, carried over
// from the previous record (false where that holds no boolean) on an update.
InstallRecordFields build_install_record(const CommitContext& context);

Status commit_installation(CommitSystem& system, const std::string& stage_folder,
                           const std::string& install_folder, const std::string& backup_folder,
                           CommitContext& context);

}  // namespace zelvane::setup

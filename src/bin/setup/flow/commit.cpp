/*
 * Swaps a staged tree into the install folder by renames, then runs finish, whose failure goes
 * through roll_back to undo the swap. The caller's CommitContext links the steps: finish reads the
 * previous record and the shared-driver flag from it, writes the driver results into it and builds
 * the install record from it. After a successful update the backup folder is still there.
 */
#include "bin/setup/flow/commit.h"

#include "bin/setup/core/names.h"
#include "bin/setup/core/paths.h"
#include "win/driver/driver_package.h"

namespace zelvane::setup {
namespace {

// A value that is not a boolean counts as false, so an odd record claims no ownership.
bool boolean_or_false(const Json& record, std::string_view key) {
  const Json& value = json_get(record, key);
  return value.is_boolean() && value.get<bool>();
}

// Moves the new tree back to the stage and, on an update, the previous tree back in place. The
// record file travels with the tree; shortcuts, the uninstall entry and the driver are the
// flow's to undo.
Error roll_back(FileSystem& files, const std::string& stage_folder,
                const std::string& install_folder, const std::string& backup_folder, bool update,
                Error failure) {
  // The new tree has to leave install_folder first, since the backup returns to that name. If a
  // rename here fails, its error takes the place of the original failure.
  if (Status s = files.rename(install_folder, stage_folder); !s) {
    return Error(std::string(kMoveAsideFailedMessage), s.error());
  }
  if (!update) return failure;
  if (Status s = files.rename(backup_folder, install_folder); !s) {
    return Error(std::string(kRestoreFailedMessage), s.error());
  }
  return failure;
}

// The steps after the swap; the first error goes to the rollback.
Status finish(CommitSystem& system, const std::string& install_folder, CommitContext& context) {
  FileSystem& files = system.files();
  // On an update, or beside a shared driver, this block is skipped and the out fields keep the
  // values the caller gave.
  if (!context.previous_record && !context.shared_driver_present) {
    const std::string driver_folder = join_path(install_folder, driver::kFolder);
    Result<bool> configured =
        system.configure_driver_if_unconfigured(driver_folder, system.settings_template());
    if (!configured) return std::unexpected(configured.error());
    // Set before the driver call, so the caller's context still shows a configuration written here
    // when that call fails.
    context.config_owned = *configured;
    Result<DriverOutcome> installed =
        system.install_virtual_display_driver(join_path(driver_folder, driver::kInfFile));
    if (!installed) return std::unexpected(installed.error());
    context.reboot_required = installed->reboot_required;
    // Only a device that this run made is ours to remove later; one found in place is not.
    context.driver_owned = installed->device_made;
  }
  // Built after the driver block because a first install takes its ownership flags from the fields
  // set there.
  const std::string text = install_record_text(build_install_record(context));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (Status s = files.write_file(join_path(install_folder, kInstallRecordFile), {bytes, text.size()});
      !s) {
    return s;
  }
  if (Status s = system.update_shortcuts(install_folder, false, false); !s) return s;
  return system.write_uninstall_entry(install_folder, INSTALLER_VERSION);
}

}  // namespace

InstallRecordFields build_install_record(const CommitContext& context) {
  InstallRecordFields record;
  record.version = std::string(INSTALLER_VERSION);
  // An update does not run the driver steps, so the context knows nothing of what the first
  // install made; only the previous record does.
  if (context.previous_record) {
    const Json& previous = *context.previous_record;
    record.config_owned = boolean_or_false(previous, "configOwned");
    record.driver_owned = boolean_or_false(previous, "driverOwned");
    record.shared_driver_preserved = boolean_or_false(previous, "sharedDriverPreserved");
  } else {
    record.config_owned = context.config_owned;
    record.driver_owned = context.driver_owned;
    record.shared_driver_preserved = context.shared_driver_present;
  }
  return record;
}

Status commit_installation(CommitSystem& system, const std::string& stage_folder,
                           const std::string& install_folder, const std::string& backup_folder,
                           CommitContext& context) {
  FileSystem& files = system.files();
  if (path_exists(files, backup_folder)) return fail(std::string(kBackupExistsMessage));

  const bool update = path_exists(files, install_folder);
  if (!update) {
    if (Status s = files.rename(stage_folder, install_folder); !s) return s;
  } else {
    // Only an update is checked: the attributes of a missing folder cannot be read, which would
    // fail here on a first install.
    if (Status s = ensure_no_reparse_points(files, install_folder); !s) return s;
    if (Status s = files.rename(install_folder, backup_folder); !s) {
      return fail(std::string(kQuitBeforeSwapMessage), s.error());
    }
    // Between the two renames install_folder does not exist. If this one fails the backup goes
    // back at once; if that fails too, the previous tree remains under backup_folder.
    if (Status s = files.rename(stage_folder, install_folder); !s) {
      if (Status back = files.rename(backup_folder, install_folder); !back) {
        return fail(std::string(kRestoreFailedMessage), back.error());
      }
      return s;
    }
  }

  if (Status s = finish(system, install_folder, context); !s) {
    return std::unexpected(
        roll_back(files, stage_folder, install_folder, backup_folder, update, s.error()));
  }
  return {};
}

}  // namespace zelvane::setup

#include "bin/setup/flow/setup_flow.h"

#include <algorithm>

#include "bin/setup/core/install_record.h"
#include "bin/setup/core/names.h"
#include "bin/setup/core/paths.h"
#include "bin/setup/core/run_stamp.h"
#include "bin/setup/core/texts.h"
#include "bin/setup/core/version.h"
#include "win/driver/driver_package.h"

namespace zelvane::setup {
namespace {

constexpr std::string_view kNoInstallationMessage = "No active Zelvane installation";
constexpr std::string_view kInactiveInstallerMessage =
    "This is an inactive installer; use Windows Apps to uninstall the active version";
constexpr std::string_view kRecordMismatchMessage = "Installation ownership record does not match";
constexpr std::string_view kUnregisteredFolderMessage =
    "Unregistered installation directory exists; refusing to overwrite it";
constexpr std::string_view kRunFromInstallFolderMessage =
    "请从下载目录运行安装包，勿从正在更新的程序目录运行。";
constexpr std::string_view kMissingParentMessage = "Missing installation parent";

// The run ended normally: Cancel, or the work is done.
struct Done {};

bool confirmed(SetupSystem& system, const BoxText& box) {
  return system.show_message(std::string(box.text), box.type) == kBoxIdOk;
}

std::string relative_to_windows(std::string_view relative) {
  std::string out(relative);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

void compensate(SetupSystem& system, const CommitContext& context, bool update,
                const std::string& install_folder, const std::string& stage_folder) {
  if (context.driver_owned) (void)system.remove_owned_device();
  if (context.config_owned) (void)system.remove_owned_config(install_folder);
  // When the previous tree could not be put back it waits in the backup folder, which nothing
  // deletes. Registering it at the missing install folder would make every later run fail on
  // that folder; with nothing registered the next run installs afresh.
  if (!update || !path_exists(system.files(), install_folder)) {
    (void)system.update_shortcuts(install_folder, true, true);
    (void)system.delete_uninstall_entry();
  } else {
    (void)system.update_shortcuts(install_folder, false, false);
    const std::string previous_version =
        json_string(*context.previous_record, "version").value_or(std::string());
    (void)system.write_uninstall_entry(install_folder, previous_version);
  }
  if (path_exists(system.files(), stage_folder)) (void)remove_tree(system.files(), stage_folder);
}

// What an uninstall leaves when a driver device it did not own still reads its settings from our
// driver folder: that folder holding vdd_settings.xml alone, named by VDDPATH. Anything else in
// it, a link on the way, or a VDDPATH that cannot be read makes it a folder of unknown origin.
bool holds_only_kept_settings(SetupSystem& system, const std::string& install_folder) {
  FileSystem& files = system.files();
  const std::string driver_folder = join_path(install_folder, driver::kFolder);
  const std::string settings = join_path(driver_folder, driver::kSettingsFile);
  auto only = [&](const std::string& folder, std::string_view name, bool directory) {
    Result<std::vector<DirEntry>> entries = files.list_dir(folder);
    return entries && entries->size() == 1 && (*entries)[0].is_directory == directory &&
           same_path((*entries)[0].name, std::string(name));
  };
  if (!only(install_folder, driver::kFolder, true)) return false;
  if (!only(driver_folder, driver::kSettingsFile, false)) return false;
  if (!ensure_no_reparse_points(files, settings)) return false;
  if (files.kind(settings) != FileKind::regular) return false;
  return system.vddpath_points_at(install_folder).value_or(false);
}

bool bring_up_display(SetupSystem& system) {
  for (int attempt = 0; attempt < kDisplayAttempts; ++attempt) {
    if (system.prepare_virtual_display()) return true;
    system.sleep_ms(kDisplayRetryDelayMs);
  }
  return false;
}

Result<Done> install_or_update(SetupSystem& system) {
  if (!confirmed(system, kBoxConfirmInstall)) {
    return Done{};
  }
  Result<std::optional<std::string>> registered = system.read_registered_location();
  if (!registered) return std::unexpected(registered.error());
  const bool update = registered->has_value();

  Result<std::string> program_files = system.program_files_folder();
  if (!program_files) return std::unexpected(program_files.error());
  const std::string product_folder = join_path(*program_files, kProductFolderName);
  const std::string install_folder =
      update ? **registered : join_path(product_folder, INSTALLER_VERSION);

  std::optional<Json> previous_record;
  // An uninstall that left the driver's settings behind for a device still using them: the
  // folder is installed over like an update's, and the file kept the same way.
  std::optional<std::string> kept_folder;
  if (update) {
    Result<Json> record = system.read_install_record(install_folder);
    if (!record) return std::unexpected(record.error());
    previous_record = std::move(*record);
    const std::string installed = json_string(*previous_record, "version").value_or(std::string());
    if (Status s = refuse_downgrade(installed, INSTALLER_VERSION); !s) {
      return std::unexpected(s.error());
    }
  } else if (path_exists(system.files(), install_folder)) {
    if (!holds_only_kept_settings(system, install_folder)) {
      return fail(std::string(kUnregisteredFolderMessage));
    }
    kept_folder = install_folder;
  }

  Result<std::string> self = system.running_program_path();
  if (!self) return std::unexpected(self.error());
  if (path_starts_with(*self, install_folder)) return fail(std::string(kRunFromInstallFolderMessage));

  if (update) {
    if (!confirmed(system, kBoxConfirmUpdate)) {
      return Done{};
    }
    if (Status s = system.ensure_app_not_running_from(install_folder); !s) {
      return std::unexpected(s.error());
    }
  }
  if (Status s = system.hold_app_instance_mutex(); !s) return std::unexpected(s.error());

  std::optional<std::string> parent = parent_path(install_folder);
  if (!parent) return fail(std::string(kMissingParentMessage));
  if (Status s = system.files().create_dir_all(*parent); !s) return std::unexpected(s.error());
  if (Status s = ensure_no_reparse_points(system.files(), *parent); !s) {
    return std::unexpected(s.error());
  }

  Result<std::string> n = run_stamp_from_filetime(system.system_time());
  if (!n) return std::unexpected(n.error());
  const std::string stage_folder = join_path(*parent, std::string(kStagePrefix) + *n);
  const std::string backup_folder = join_path(*parent, std::string(kBackupPrefix) + *n);

  // From here until the commit, a failure leaves nothing but the product folder behind.
  auto drop_stage = [&](Error error) -> Result<Done> {
    (void)remove_tree(system.files(), stage_folder);
    return std::unexpected(std::move(error));
  };
  if (update) {
    if (Status s = system.copy_installation_tree(install_folder, stage_folder); !s) {
      return drop_stage(s.error());
    }
  } else if (Status s = system.files().create_dir(stage_folder); !s) {
    return std::unexpected(s.error());
  }
  Result<bool> config_upgraded = system.stage_payload(
      stage_folder, update ? *registered : kept_folder, previous_record);
  if (!config_upgraded) return drop_stage(config_upgraded.error());
  Result<bool> shared_driver = system.find_driver_device();
  if (!shared_driver) return drop_stage(shared_driver.error());

  CommitContext context;
  context.previous_record = previous_record;
  context.shared_driver_present = *shared_driver;
  context.install_folder = install_folder;
  if (Status s = commit_installation(system, stage_folder, install_folder, backup_folder, context);
      !s) {
    compensate(system, context, update, install_folder, stage_folder);
    return std::unexpected(s.error());
  }

  const bool display_ready = bring_up_display(system);
  Result<PageChoices> choices = system.show_completion_page(
      std::string(result_text(display_ready, *config_upgraded, context.reboot_required)));
  if (!choices) return std::unexpected(choices.error());
  if (choices->create_desktop_shortcut) {
    if (Status s = system.update_shortcuts(install_folder, false, true); !s) {
      return std::unexpected(s.error());
    }
  }
  system.release_app_instance_mutex();
  if (choices->open_now) {
    if (Status s = system.launch_unelevated(join_path(install_folder, kProgramFile)); !s) {
      system.show_message(launch_failed_box_text(s.error()), kLaunchFailedBoxType);
    }
  }
  return Done{};
}

Result<Done> uninstall(SetupSystem& system) {
  Result<std::optional<std::string>> registered = system.read_registered_location();
  if (!registered) return std::unexpected(registered.error());
  if (!registered->has_value()) return fail(std::string(kNoInstallationMessage));
  const std::string location = **registered;

  Result<std::string> self = system.running_program_path();
  if (!self) return std::unexpected(self.error());
  std::optional<std::string> own_folder = parent_path(*self);
  if (!own_folder || !same_path(*own_folder, location)) {
    return fail(std::string(kInactiveInstallerMessage));
  }

  Result<Json> record = system.read_install_record(location);
  if (!record) return std::unexpected(record.error());
  if (!record_matches_this_installer(*record)) {
    return fail(std::string(kRecordMismatchMessage));
  }

  if (!confirmed(system, kBoxConfirmUninstall)) {
    return Done{};
  }
  if (Status s = system.ensure_app_not_running_from(location); !s) {
    return std::unexpected(s.error());
  }
  if (Status s = system.hold_app_instance_mutex(); !s) return std::unexpected(s.error());

  if (json_get(*record, "driverOwned") == true) {
    if (Status s = system.remove_owned_device(); !s) return std::unexpected(s.error());
  }
  if (json_get(*record, "configOwned") == true) {
    if (Status s = system.remove_owned_config(location); !s) return std::unexpected(s.error());
  }
  // A driver device that is still present keeps reading its settings from our driver folder, so
  // the file that the kept VDDPATH names stays, and with it the folders that hold it.
  std::optional<std::string> kept_file;
  // A VDDPATH that cannot be read may still name it: the file stays then as well.
  if (system.vddpath_points_at(location).value_or(true)) {
    kept_file = join_path(join_path(location, driver::kFolder), driver::kSettingsFile);
  }

  if (Status s = system.update_shortcuts(location, true, true); !s) {
    return std::unexpected(s.error());
  }
  if (Status s = system.delete_uninstall_entry(); !s) return std::unexpected(s.error());

  const std::vector<std::string> payload = system.payload_paths();
  std::vector<std::string> files;
  for (const std::string& relative : payload) {
    files.push_back(join_path(location, relative_to_windows(relative)));
  }
  files.push_back(join_path(location, kUninstallerFile));
  files.push_back(join_path(location, kInstallRecordFile));
  for (const std::string& file : files) {
    if (kept_file && same_path(file, *kept_file)) continue;
    if (!path_exists(system.files(), file)) continue;
    if (system.files().delete_file(file)) continue;
    if (Status s = system.delete_at_reboot(file); !s) return std::unexpected(s.error());
  }

  for (const std::string& folder : uninstall_folders(location, payload)) {
    if (kept_file && path_starts_with(*kept_file, folder)) continue;
    if (!system.files().remove_dir(folder)) (void)system.delete_at_reboot(folder);
  }

  system.show_message(std::string(kBoxUninstallDone.text), kBoxUninstallDone.type);
  system.release_app_instance_mutex();
  system.release_installer_mutex();
  return Done{};
}

}  // namespace

std::vector<std::string> uninstall_folders(const std::string& install_folder,
                                           const std::vector<std::string>& payload_paths) {
  std::vector<std::string> folders;
  for (const std::string& relative : payload_paths) {
    std::optional<std::string> folder =
        parent_path(join_path(install_folder, relative_to_windows(relative)));
    while (folder && path_starts_with(*folder, install_folder)) {
      const bool known = std::any_of(folders.begin(), folders.end(),
                                     [&](const std::string& f) { return same_path(f, *folder); });
      if (!known) folders.push_back(*folder);
      folder = parent_path(*folder);
    }
  }
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return compare_paths(a, b) > 0;
  });
  return folders;
}

int run_setup_flow(SetupSystem& system, SetupMode mode) {
  Result<bool> created = system.create_installer_mutex();
  if (!created) {
    system.show_message(created.error().message(), kSystemErrorBoxType);
    return 0;
  }
  if (!*created) {
    system.show_message(std::string(kBoxAnotherSetupRuns.text), kBoxAnotherSetupRuns.type);
    return 0;
  }
  Result<Done> done = mode == SetupMode::uninstall ? uninstall(system) : install_or_update(system);
  if (done) return 0;
  // No sender may stay locked out while the user reads why the run failed.
  system.release_app_instance_mutex();
  system.show_message(failure_box_text(done.error()), kFailureBoxType);
  return 1;
}

}  // namespace zelvane::setup

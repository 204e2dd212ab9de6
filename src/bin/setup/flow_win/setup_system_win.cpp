/*
 * Carries out the setup flow's operations on Windows by passing them to the free functions and
 * ports that do the work, together with the context they share: one file system, one registry
 * port, one device port, the payload list and one PowerShell runner. The object also serves as the
 * ShortcutSystem, so the shortcut code it starts calls back into it for folders, existence tests
 * and scripts. Errors travel back to the flow as values. The two mutex handles are the state that
 * lasts between calls: a create or hold call fills them, and a release call or the object's
 * destruction empties them.
 */
#include "bin/setup/flow_win/setup_system_win.h"

#include <windows.h>

#include <memory>
#include <vector>

#include "bin/setup/files/file_system.h"
#include "bin/setup/flow/registration.h"
#include "bin/setup/flow/setup_flow.h"
#include "bin/setup/flow/shortcuts.h"
#include "bin/setup/flow_win/registration_win.h"
#include "bin/setup/payload/payload.h"
#include "bin/setup/staging/staging.h"
#include "bin/setup/vdd/driver_config.h"
#include "bin/setup/vdd/driver_device.h"
#include "bin/setup/win/completion_page.h"
#include "bin/setup/win/shell_launch.h"
#include "bin/setup/win/powershell_runner.h"
#include "bin/setup/win/setup_locks.h"
#include "bin/setup/win/setup_ui.h"
#include "win/driver/driver_package.h"
#include "win/monitors/displays.h"

namespace zelvane::setup {
namespace {

class WinSetupSystem final : public SetupSystem, public ShortcutSystem {
 public:
  WinSetupSystem()
      : files_(std::make_unique<WinFileSystem>()),
        registry_(make_windows_registry_port()),
        devices_(make_windows_device_port()),
        payload_(payload_files()) {}

  FileSystem& files() override { return *files_; }

  std::span<const std::uint8_t> settings_template() override {
    // Built with "/" because payload paths are written that way, whatever separator the disk paths
    // use.
    const std::string settings = std::string(driver::kFolder) + "/" + std::string(driver::kSettingsFile);
    for (const PayloadFile& row : payload_) {
      // The span points into the executable's own constants, so it stays valid after this call.
      // The first match wins.
      if (row.relative_path == settings) return row.bytes;
    }
    // An empty span means that the payload carries no settings file; it is not reported as an
    // error.
    return {};
  }
  Result<bool> configure_driver_if_unconfigured(const std::string& folder,
                                                std::span<const std::uint8_t> settings) override {
    // The setup:: prefix is needed here and in the methods below: the member of the same name
    // hides the free function, and an unqualified call would find the member.
    return setup::configure_driver_if_unconfigured(*registry_, *files_, folder, settings);
  }
  Result<DriverOutcome> install_virtual_display_driver(const std::string& inf) override {
    Result<DriverInstall> installed = setup::install_virtual_display_driver(*devices_, inf);
    if (!installed) return std::unexpected(installed.error());
    // Filled by position: first whether anything was installed, then whether a restart is needed.
    // already_present gives {false, false}, installed_restart_required gives {true, true}, and any
    // other success gives {true, false}.
    return DriverOutcome{*installed != DriverInstall::already_present,
                         *installed == DriverInstall::installed_restart_required};
  }
  Status update_shortcuts(const std::string& folder, bool remove, bool desktop) override {
    // Passes this same object as the shortcut side, so the work comes back through product_name,
    // the folder methods, exists and run_script below.
    return setup::update_shortcuts(static_cast<ShortcutSystem&>(*this), folder, remove, desktop);
  }
  Status write_uninstall_entry(const std::string& folder, std::string_view version) override {
    // The product name is added here from the same source as product_name(), so the uninstall
    // entry and the shortcuts agree on it.
    return setup::write_uninstall_entry(installer_product_name(), folder, version);
  }

  // True when this process created the mutex, false when it already existed, an error when the
  // call failed. Only the created handle is kept, and it must stay open for as long as other
  // installers are to be held off.
  Result<bool> create_installer_mutex() override {
    InstallerMutex mutex = setup::create_installer_mutex();
    if (mutex.state == InstallerMutex::State::failed) return std::unexpected(mutex.error);
    if (mutex.state == InstallerMutex::State::exists) return false;
    installer_mutex_ = std::move(mutex.handle);
    return true;
  }
  void release_installer_mutex() override { installer_mutex_.reset(); }
  int show_message(const std::string& text, unsigned type) override {
    return setup::show_message(text, type);
  }
  Result<std::optional<std::string>> read_registered_location() override {
    return setup::read_registered_location(*files_);
  }
  Result<std::string> program_files_folder() override {
    return known_folder_path(FOLDERID_ProgramFiles);
  }
  Result<Json> read_install_record(const std::string& folder) override {
    return setup::read_install_record(*files_, folder);
  }
  Result<std::string> running_program_path() override { return files_->running_program_path(); }
  Status ensure_app_not_running_from(const std::string& folder) override {
    return setup::ensure_app_not_running_from(runner_, folder);
  }
  Status hold_app_instance_mutex() override {
    Result<win::ScopedKernelHandle> held = setup::hold_app_instance_mutex();
    if (!held) return std::unexpected(held.error());
    // Reached only on success, so a failed attempt leaves sender_mutex_ as it was.
    sender_mutex_ = std::move(*held);
    return {};
  }
  void release_app_instance_mutex() override { sender_mutex_.reset(); }
  std::uint64_t system_time() override {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    // Joins the two halves into one count of 100 ns steps since 1601, in UTC. High 1 and low 5
    // give 4294967296 + 5 = 4294967301.
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  }
  Status copy_installation_tree(const std::string& from, const std::string& to) override {
    return setup::copy_installation_tree(*files_, from, to);
  }
  Result<bool> stage_payload(const std::string& stage, const std::optional<std::string>& previous,
                             const std::optional<Json>& record) override {
    StagingRequest request;
    request.stage_dir = stage;
    request.previous_dir = previous;
    request.previous_record = record;
    // checks borrows the registry port and the runner by reference, which is enough because it
    // lives only for this call.
    DriverStagingChecks checks(*registry_, runner_, [] { return win::virtual_display_installed(); });
    if (Status s = setup::stage_payload(request, payload_, *files_, checks); !s) {
      return std::unexpected(s.error());
    }
    // setup::stage_payload writes this field into the request, so it has a meaning only after that
    // call succeeded.
    return request.config_upgraded;
  }
  Result<bool> find_driver_device() override { return setup::find_driver_device(*devices_); }
  Status prepare_virtual_display() override { return win::prepare_virtual_display(); }
  // milliseconds must not be negative: -1 would convert to INFINITE and the call would never
  // return.
  void sleep_ms(int milliseconds) override { Sleep(static_cast<DWORD>(milliseconds)); }
  Result<PageChoices> show_completion_page(const std::string& text) override {
    Result<CompletionChoices> choices = setup::show_completion_page(text);
    if (!choices) return std::unexpected(choices.error());
    return PageChoices{choices->open_now, choices->create_desktop_shortcut};
  }
  Status launch_unelevated(const std::string& program) override {
    return setup::launch_unelevated(program);
  }
  Status remove_owned_device() override { return setup::remove_owned_device(*devices_); }
  // A value that is not ours, or one kept because the device is still present, also counts as
  // success; the caller learns only of errors.
  Status remove_owned_config(const std::string& folder) override {
    Result<OwnedConfigRemoval> removed = setup::remove_owned_config(*registry_, *devices_, folder);
    if (!removed) return std::unexpected(removed.error());
    return {};
  }
  Result<bool> vddpath_points_at(const std::string& folder) override {
    return setup::vddpath_points_at(*registry_, folder);
  }
  Status delete_uninstall_entry() override { return setup::delete_uninstall_entry(); }
  Status delete_at_reboot(const std::string& path) override { return setup::delete_at_reboot(path); }
  std::vector<std::string> payload_paths() override {
    std::vector<std::string> paths;
    // Copies each path into a string of its own, in payload order, with "/" kept and repeated
    // paths repeated.
    for (const PayloadFile& row : payload_) paths.emplace_back(row.relative_path);
    return paths;
  }

  // The shortcut scripts' side.
  std::string product_name() override { return std::string(installer_product_name()); }
  Result<std::string> public_desktop_folder() override {
    // The desktop and the programs folder are the ones shared by all users, so the shortcuts do
    // not depend on which account runs the installer.
    return known_folder_path(FOLDERID_PublicDesktop);
  }
  Result<std::string> common_programs_folder() override {
    return known_folder_path(FOLDERID_CommonPrograms);
  }
  bool exists(const std::string& path) override { return path_exists(*files_, path); }
  Result<std::uint32_t> run_script(std::string_view script) override {
    return runner_.run_script(script);
  }

 private:
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<RegistryPort> registry_;
  std::unique_ptr<DevicePort> devices_;
  std::vector<PayloadFile> payload_;
  PowerShellRunner runner_;
  // Empty until create_installer_mutex succeeds. Destroying the object closes the handle too, so
  // an early exit from the flow does not leave it open.
  win::ScopedKernelHandle installer_mutex_;
  win::ScopedKernelHandle sender_mutex_;
};

}  // namespace

std::unique_ptr<SetupSystem> make_windows_setup_system() {
  return std::make_unique<WinSetupSystem>();
}

}  // namespace zelvane::setup

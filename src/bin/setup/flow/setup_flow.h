// The installer's main routine as decisions over SetupSystem: install, update and uninstall, the
// compensation after a failed commit, the display bring-up and every exit status. The Windows
// binding of SetupSystem (setup_system_win.cpp) is a thin layer over the real operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bin/setup/core/mode.h"
#include "bin/setup/flow/commit.h"
#include "util/error.h"
#include "util/json.h"

namespace zelvane::setup {

inline constexpr int kDisplayAttempts = 20;
inline constexpr int kDisplayRetryDelayMs = 500;

struct PageChoices {
  bool open_now = true;
  bool create_desktop_shortcut = true;
};

class SetupSystem : public CommitSystem {
 public:
  // Created: true; it already existed: false (the handle is closed again); no handle: the error.
  virtual Result<bool> create_installer_mutex() = 0;
  virtual void release_installer_mutex() = 0;
  // The button pressed; any failure reads as something other than OK.
  virtual int show_message(const std::string& text, unsigned type) = 0;
  virtual Result<std::optional<std::string>> read_registered_location() = 0;
  virtual Result<std::string> program_files_folder() = 0;
  virtual Result<Json> read_install_record(const std::string& install_folder) = 0;
  virtual Result<std::string> running_program_path() = 0;
  virtual Status ensure_app_not_running_from(const std::string& install_folder) = 0;
  virtual Status hold_app_instance_mutex() = 0;
  // Closes the sender mutex when it is held; nothing otherwise.
  virtual void release_app_instance_mutex() = 0;
  // GetSystemTimePreciseAsFileTime.
  virtual std::uint64_t system_time() = 0;
  virtual Status copy_installation_tree(const std::string& from, const std::string& to) = 0;
  // Writes and checks the payload in the stage; whether the old default driver settings were
  // upgraded to the new template.
  virtual Result<bool> stage_payload(const std::string& stage_folder,
                                     const std::optional<std::string>& previous_folder,
                                     const std::optional<Json>& previous_record) = 0;
  virtual Result<bool> find_driver_device() = 0;
  virtual Status prepare_virtual_display() = 0;
  virtual void sleep_ms(int milliseconds) = 0;
  virtual Result<PageChoices> show_completion_page(const std::string& text) = 0;
  virtual Status launch_unelevated(const std::string& program) = 0;
  virtual Status remove_owned_device() = 0;
  virtual Status remove_owned_config(const std::string& install_folder) = 0;
  virtual Result<bool> vddpath_points_at(const std::string& install_folder) = 0;
  // RegDeleteTreeW of the uninstall entry's key; "not found" is an error too.
  virtual Status delete_uninstall_entry() = 0;
  virtual Status delete_at_reboot(const std::string& path) = 0;
  // The payload table's relative paths, in table order, "/" between folder names.
  virtual std::vector<std::string> payload_paths() = 0;
};

// The folders an uninstall removes, deepest first: every folder from a payload file's parent up to
// and including the install folder, once each.
std::vector<std::string> uninstall_folders(const std::string& install_folder,
                                           const std::vector<std::string>& payload_paths);

// The whole run in the mode the command line asked for; the process's exit status.
int run_setup_flow(SetupSystem& system, SetupMode mode);

}  // namespace zelvane::setup

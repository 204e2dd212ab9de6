/*
 * Brings the shortcuts in the two shared folders in line with the current display language by
 * running one script per change. In each folder old links are removed first, then the link with
 * the current product name is created. The first script that fails to run or exits with a nonzero
 * code ends the work, leaving earlier changes in place.
 */
#include "bin/setup/flow/shortcuts.h"

#include "bin/setup/core/names.h"
#include "bin/setup/core/paths.h"

namespace zelvane::setup {

Status update_shortcuts(ShortcutSystem& system, const std::string& install_folder, bool remove,
                        bool desktop) {
  const std::string current = system.product_name();
  Result<std::string> desktop_folder = system.public_desktop_folder();
  if (!desktop_folder) return std::unexpected(desktop_folder.error());
  Result<std::string> programs_folder = system.common_programs_folder();
  if (!programs_folder) return std::unexpected(programs_folder.error());

  const std::string program = join_path(install_folder, kProgramFile);
  const std::string icon = join_path(install_folder, kIconFile);
  const struct {
    const std::string& folder;
    bool enabled;
  } places[] = {{*desktop_folder, desktop}, {*programs_folder, true}};

  for (const auto& place : places) {
    for (std::string_view name : kShortcutNames) {
      const std::string link = join_path(place.folder, std::string(name) + ".lnk");
      if (!system.exists(link)) continue;
      // On an update with the current name 泽韵台, existing Zelvane.lnk and 澤韻臺.lnk are removed,
      // while 泽韵台.lnk stays and is written again below. With desktop false, the desktop loses all
      // three.
      if (remove || name != current || !place.enabled) {
        Result<std::uint32_t> code = system.run_script(shortcut_removal_script(link, program));
        if (!code) return std::unexpected(code.error());
        if (*code != 0) return fail(std::string(kShortcutRemoveFailedMessage));
      }
    }
    if (!remove && place.enabled) {
      const std::string link = join_path(place.folder, current + ".lnk");
      Result<std::uint32_t> code =
          system.run_script(shortcut_creation_script(link, program, install_folder, icon));
      if (!code) return std::unexpected(code.error());
      if (*code != 0) return fail(std::string(kShortcutCreateFailedMessage));
    }
  }
  return {};
}

}  // namespace zelvane::setup

#include "bin/setup/flow/shortcuts.h"

#include "bin/setup/flow/flow_paths.h"
#include "bin/setup/flow/setup_names.h"

namespace zelvane::setup {
namespace {

// Every character PowerShell takes for a single quote, doubled.
std::string quote(std::string_view text) {
  static constexpr std::string_view kQuotes[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool matched = false;
    for (std::string_view q : kQuotes) {
      if (text.substr(i, q.size()) == q) {
        out += q;
        out += q;
        i += q.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += text[i++];
  }
  return out;
}

}  // namespace

std::string shortcut_removal_script(std::string_view link, std::string_view program) {
  return "$ErrorActionPreference='Stop';$w=New-Object -ComObject WScript.Shell;$p='" +
         quote(link) + "';$s=$w.CreateShortcut($p);if($s.TargetPath -ieq '" + quote(program) +
         "'){Remove-Item -LiteralPath $p}";
}

std::string shortcut_creation_script(std::string_view link, std::string_view program,
                                     std::string_view folder, std::string_view icon) {
  return "$ErrorActionPreference='Stop';$w=New-Object -ComObject WScript.Shell;$s=$w.CreateShortcut('" +
         quote(link) + "');$s.TargetPath='" + quote(program) + "';$s.WorkingDirectory='" +
         quote(folder) + "';$s.IconLocation='" + quote(icon) + "';$s.Save()";
}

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
      if (remove || name != current || !place.enabled) {
        Result<unsigned long> code = system.run_script(shortcut_removal_script(link, program));
        if (!code) return std::unexpected(code.error());
        if (*code != 0) return fail(std::string(kShortcutRemoveFailedMessage));
      }
    }
    if (!remove && place.enabled) {
      const std::string link = join_path(place.folder, current + ".lnk");
      Result<unsigned long> code =
          system.run_script(shortcut_creation_script(link, program, install_folder, icon));
      if (!code) return std::unexpected(code.error());
      if (*code != 0) return fail(std::string(kShortcutCreateFailedMessage));
    }
  }
  return {};
}

}  // namespace zelvane::setup

// PowerShell as the installer uses it: values made safe for single-quoted literals, the scripts it
// runs, and the port through which a script is run. Only a script's exit code is ever looked at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace zelvane::setup {

inline constexpr std::string_view kNoSystemDirectory = "Could not find trusted Windows system directory";
inline constexpr std::string_view kInstalledSenderRuns =
    "请先从通知区域退出已安装的 Zelvane，再重新运行安装程序。 / Quit the installed Zelvane from its tray menu, then retry.";

// Every character PowerShell reads as a single quote (U+0027, U+2018, U+2019, U+201A, U+201B) is
// doubled, everything else copied, so the text can stand between single quotes in a script.
// Invalid UTF-8 is copied unchanged too.
std::string quote_powershell_literal(std::string_view text);

// The first statement of every script. Windows PowerShell rebuilds PSModulePath as it starts and
// puts the user's own Documents module folder back in front of the system folder it was given in
// the environment; the elevated script would then load a module that any program of the user's
// planted there as soon as it names a command. $PSHOME is set by the engine to its own folder, the
// one under the system folder that powershell.exe was started from, and reading a variable runs
// no command, so nothing can load before the path is set. No value of ours goes into it, so it
// needs no quoting and the scripts stay the same on every machine.
inline constexpr std::string_view kModulePathStatement = "$env:PSModulePath=$PSHOME+'\\Modules';";

// The arguments after the program: "-NoProfile", "-NonInteractive", "-Command", the script.
std::vector<std::string> powershell_arguments(std::string_view script);

// Deletes the shortcut file only when its target is the program (ignoring case).
std::string shortcut_removal_script(std::string_view shortcut_path, std::string_view program_path);
// Creates or overwrites the shortcut: target, working folder and icon.
std::string shortcut_creation_script(std::string_view shortcut_path, std::string_view program_path,
                                     std::string_view working_folder, std::string_view icon_path);
// Exit 2 unless the catalog's signature is valid and its signer's subject names the expected party.
std::string catalog_check_script(std::string_view catalog_path);
// Exit 3 when a Zelvane.exe runs from inside the folder, 2 when the process query fails, else 0.
std::string running_check_script(std::string_view install_folder);

// The environment a script runs with: the installer's own entries ("NAME=value", as the system
// lists them, sorted by name) with PSModulePath set to module_folder alone, in its sorted place.
// PowerShell runs elevated but would load modules from every folder of the inherited
// PSModulePath, whose first is the user's own Documents folder, writable by any program of theirs.
// Windows PowerShell still adds that folder back as it starts, which kModulePathStatement undoes.
std::vector<std::u16string> powershell_environment(std::vector<std::u16string> entries,
                                                   std::u16string_view module_folder);

// Runs one script with powershell.exe from the system folder, with the four arguments above, and
// waits for it without a time limit. Gives the exit code; an error only when PowerShell could not
// be found, started or waited for.
class ScriptRunner {
 public:
  virtual ~ScriptRunner() = default;
  virtual Result<std::uint32_t> run_script(std::string_view script) = 0;
};

// Fails with the installed-sender message when the running check does not end with exit code 0
// (a sender found, the query failed, anything else); a failure to run PowerShell is returned as is.
// install_folder is UTF-8 (an unrepresentable character already U+FFFD).
Status ensure_app_not_running_from(ScriptRunner& runner, std::string_view install_folder);

}  // namespace zelvane::setup

// The installer's one way to run PowerShell: powershell.exe from the system folder, never through
// the PATH, started without a window and waited for without a time limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bin/setup/core/powershell.h"
#include "util/error.h"

namespace zelvane::setup {

// A process ready to start. Standard handles are the installer's; so are the current folder and
// the environment, apart from what is given here.
struct ProcessCommand {
  std::wstring program;
  std::vector<std::string> arguments;  // UTF-8, quoted into the command line by the Windows rules
  std::uint32_t creation_flags = 0;
  std::wstring module_path;  // PSModulePath for the process alone; empty keeps the installer's
  std::wstring current_folder;  // empty keeps the installer's
};

// <system folder>\WindowsPowerShell\v1.0\powershell.exe with CREATE_NO_WINDOW, no arguments,
// PSModulePath <system folder>\WindowsPowerShell\v1.0\Modules and the system folder as its
// current folder: the installer's own is where it was downloaded, and the search for the DLLs
// that powershell.exe and the .NET runtime load can reach the current folder.
Result<ProcessCommand> powershell_command();

// Starts the command and waits for it to end; its exit code.
Result<std::uint32_t> run_and_wait(const ProcessCommand& command);

class PowerShellRunner final : public ScriptRunner {
 public:
  Result<std::uint32_t> run_script(std::string_view script) override;
};

}  // namespace zelvane::setup

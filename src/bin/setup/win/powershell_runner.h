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

// A process ready to start. Standard handles and current folder are the installer's; so is the
// environment, apart from the entries given here.
struct ProcessCommand {
  std::wstring program;
  std::vector<std::string> arguments;  // UTF-8, quoted into the command line by the Windows rules
  std::uint32_t creation_flags = 0;
  std::wstring module_path;  // PSModulePath for the process alone; empty keeps the installer's
};

// <system folder>\WindowsPowerShell\v1.0\powershell.exe with CREATE_NO_WINDOW, no arguments
// and PSModulePath <system folder>\WindowsPowerShell\v1.0\Modules.
Result<ProcessCommand> powershell_command();

// Starts the command and waits for it to end; its exit code.
Result<std::uint32_t> run_and_wait(const ProcessCommand& command);

class PowerShellRunner final : public ScriptRunner {
 public:
  Result<std::uint32_t> run_script(std::string_view script) override;
};

}  // namespace zelvane::setup

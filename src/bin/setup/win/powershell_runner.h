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

// A process ready to start. Standard handles, current folder and environment are the installer's.
struct ProcessCommand {
  std::wstring program;
  std::vector<std::string> arguments;  // UTF-8, quoted into the command line by the Windows rules
  std::uint32_t creation_flags = 0;
};

// <system folder>\WindowsPowerShell\v1.0\powershell.exe with CREATE_NO_WINDOW and no arguments.
Result<ProcessCommand> powershell_command();

// Starts the command and waits for it to end; its exit code.
Result<std::uint32_t> run_and_wait(const ProcessCommand& command);

class PowerShellRunner final : public ScriptRunner {
 public:
  Result<std::uint32_t> run_script(std::string_view script) override;
};

}  // namespace zelvane::setup

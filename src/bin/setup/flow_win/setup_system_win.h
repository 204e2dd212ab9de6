// The installer's main routine on Windows: the setup flow over the real system.
#pragma once

#include <string_view>

namespace zelvane::setup {

// The process's exit status. command_line is GetCommandLineW's, the program name included.
int run_setup(std::wstring_view command_line);

}  // namespace zelvane::setup

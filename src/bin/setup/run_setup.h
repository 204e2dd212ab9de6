// The installer's main routine: everything it does follows from its command line.
#pragma once

#include <span>
#include <string_view>

namespace zelvane::setup {

// The process's exit status. arguments are the whole command line, the program name included.
int run_setup(std::span<const std::wstring_view> arguments);

}  // namespace zelvane::setup

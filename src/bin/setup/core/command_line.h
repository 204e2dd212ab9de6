// A Windows command line built so that CommandLineToArgvW (and the C runtime) gives back exactly
// the arguments that went in.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zelvane::setup {

// The program path in double quotes (a Windows path holds no '"'), then each argument after one
// blank. An argument that is empty or holds a blank, a tab or '"' is put in double quotes; '"'
// becomes \" and backslashes are doubled only where they stand before a '"' or the closing quote.
// UTF-8 in, UTF-8 out: every character the rules look at is ASCII.
std::string windows_command_line(std::string_view program, std::span<const std::string> arguments);

// One argument in the form above.
std::string quote_windows_argument(std::string_view argument);

}  // namespace zelvane::setup

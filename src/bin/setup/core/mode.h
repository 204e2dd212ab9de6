// Which of its jobs the installer does, from its command line alone.
#pragma once

#include <span>
#include <string_view>

namespace zelvane::setup {

enum class SetupMode { install_or_update, uninstall };

// Uninstall when any argument, the program name included, is exactly "--uninstall" (case and
// length exact); nothing else on the command line is looked at.
SetupMode setup_mode(std::span<const std::wstring_view> arguments);

}  // namespace zelvane::setup

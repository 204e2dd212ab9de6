#include "bin/setup/core/mode.h"

#include <algorithm>

#include "bin/setup/core/names.h"

namespace zelvane::setup {

SetupMode setup_mode(std::span<const std::wstring_view> arguments) {
  const bool uninstall = std::ranges::any_of(arguments, [](std::wstring_view a) { return a == kUninstallArgument; });
  return uninstall ? SetupMode::uninstall : SetupMode::install_or_update;
}

}  // namespace zelvane::setup

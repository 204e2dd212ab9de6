// The installer's shortcuts in the Public Desktop and Common Programs: which scripts run, in which
// order. The scripts themselves delete only shortcuts that point at this install's program.
#pragma once

#include <string>
#include <string_view>

#include "bin/setup/core/powershell.h"
#include "util/error.h"

namespace zelvane::setup {

inline constexpr std::string_view kShortcutNames[] = {"Zelvane", "泽韵台", "澤韻臺"};
inline constexpr std::string_view kShortcutRemoveFailedMessage =
    "Could not update application shortcut";
inline constexpr std::string_view kShortcutCreateFailedMessage =
    "Could not create application shortcut";

// The scripts run through the ScriptRunner side.
class ShortcutSystem : public ScriptRunner {
 public:
  // The product name of the current display language.
  virtual std::string product_name() = 0;
  virtual Result<std::string> public_desktop_folder() = 0;
  virtual Result<std::string> common_programs_folder() = 0;
  virtual bool exists(const std::string& path) = 0;
};

// remove deletes the installer's shortcuts; desktop says whether the Public Desktop may hold one.
Status update_shortcuts(ShortcutSystem& system, const std::string& install_folder, bool remove,
                        bool desktop);

}  // namespace zelvane::setup

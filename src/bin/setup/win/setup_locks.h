// The installer's hold on its two named mutexes, and removal deferred to the next restart.
#pragma once

#include <string_view>

#include "util/error.h"
#include "win/common/scoped_handle.h"

namespace zelvane::setup {

inline constexpr std::string_view kSenderIsRunning = "请先从通知区域退出 Zelvane，再重试安装或卸载。";

// The installer mutex: held (the handle), already there (another installer runs), or not made.
struct InstallerMutex {
  enum class State { held, exists, failed } state = State::failed;
  win::ScopedKernelHandle handle;  // valid only when held
  Error error;                     // only when failed: the system error, shown without causes
};
InstallerMutex create_installer_mutex();

// Creates and holds the sender's single-instance mutex, so a sender that starts meanwhile gives up.
// Fails when it already exists (a sender runs) or cannot be made.
Result<win::ScopedKernelHandle> hold_app_instance_mutex();

// MoveFileExW(path, none, MOVEFILE_DELAY_UNTIL_REBOOT); path is UTF-8.
Status delete_at_reboot(std::string_view path);

}  // namespace zelvane::setup

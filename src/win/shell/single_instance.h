// One sender per logon session, by a named mutex in the session namespace that the installer
// also takes while it works.
#pragma once

#include <variant>

#include "instance/instance_names.h"
#include "util/error.h"
#include "win/common/scoped_handle.h"

namespace zelvane::win {

inline constexpr const wchar_t* kSingleInstanceMutex = instance::kSenderMutexNameWide.data();
inline constexpr wchar_t kMainClass[] = L"DravilenWindows";  // what a second instance looks for

struct AlreadyRunning {};

// The held mutex; or AlreadyRunning after the other sender's main window was asked to show
// itself; or an error, also when the mutex stays taken without a sender window (the installer
// at work) through 40 searches 50 ms apart.
Result<std::variant<ScopedKernelHandle, AlreadyRunning>> acquire_single_instance();

}  // namespace zelvane::win

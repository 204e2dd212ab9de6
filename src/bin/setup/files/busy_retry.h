// A folder rename that a virus scanner or the indexer holds for a moment: freshly written files
// are opened for reading by such programs, and while they are open a rename of their folder fails
// with ERROR_ACCESS_DENIED or ERROR_SHARING_VIOLATION. Those two are tried again for about two
// seconds; every other error, and the last busy one, goes to the caller as it came.
#pragma once

#include <functional>

#include "util/error.h"

namespace zelvane::setup {

inline constexpr int kWin32AccessDenied = 5;
inline constexpr int kWin32SharingViolation = 32;
inline constexpr int kBusyAttempts = 9;
inline constexpr int kBusyRetryDelayMs = 250;  // 8 waits between 9 attempts: 2 seconds

// Runs attempt until it succeeds, fails with another error, or has run kBusyAttempts times,
// calling sleep_ms(kBusyRetryDelayMs) between two attempts.
Status retry_while_busy(const std::function<Status()>& attempt,
                        const std::function<void(int)>& sleep_ms);

}  // namespace zelvane::setup

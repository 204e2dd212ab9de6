#include "bin/setup/files/busy_retry.h"

namespace zelvane::setup {
namespace {

bool is_busy(const Error& error) {
  return error.os_code() == kWin32AccessDenied || error.os_code() == kWin32SharingViolation;
}

}  // namespace

Status retry_while_busy(const std::function<Status()>& attempt,
                        const std::function<void(int)>& sleep_ms) {
  for (int tried = 1;; ++tried) {
    Status s = attempt();
    if (s || !is_busy(s.error()) || tried == kBusyAttempts) return s;
    sleep_ms(kBusyRetryDelayMs);
  }
}

}  // namespace zelvane::setup

// The system's own text for a Windows error, in the product's one form (win_error_text.h), as a
// zelvane::Error. Translate each HRESULT once, next to the failing call; never pass it upward.
#pragma once

#include <string>

#include "util/error.h"
#include "win/common/scoped_handle.h"
#include "win/common/win_error_text.h"

namespace zelvane::win {

// The system's message for hr with trailing white space removed, then " (0x%08X)"; the code
// alone in that form when the system has no message for it.
std::string hresult_message(long hr);

Error hresult_error(long hr);
// context as the message, the Windows error as its cause: "context: description (0x...)".
Error hresult_error(std::string context, long hr);

// GetLastError through HRESULT_FROM_WIN32, read first thing, so call these right after the
// failing call; a last-error of 0 is reported as E_FAIL.
Error last_win32_error();
Error last_win32_error(std::string context);

// A file-system error: "<system message> (os error N)", typed as an I/O error with code N.
Error os_file_error(unsigned long code);

// The system's message for a Win32 code or HRESULT, trimmed; empty when it has none.
std::string system_message(unsigned long code);

}  // namespace zelvane::win

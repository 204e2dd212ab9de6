// How a Windows error reads, as plain string work so it is tested without Windows:
// "<description> (0x8007000E)", the code alone as "(0x8007000E)" when there is no description,
// and "<message> (os error 5)" for a file-system error. win_error.h puts the system's own
// messages into these forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace zelvane::win {

inline constexpr std::uint32_t kEFail = 0x80004005u;

// HRESULT_FROM_WIN32: codes that already look like HRESULTs (0, or the top bit set) pass through.
constexpr std::uint32_t hresult_from_win32(std::uint32_t code) {
  if (code == 0 || (code & 0x80000000u) != 0) return code;
  return (code & 0xFFFFu) | 0x80070000u;
}

// A failed call whose last-error is 0 still failed: it is reported as E_FAIL, because
// "(0x00000000)" would read as success.
constexpr std::uint32_t hresult_from_last_error(std::uint32_t code) {
  return code == 0 ? kEFail : hresult_from_win32(code);
}

// Windows messages end in CR LF, sometimes in blanks too.
std::string_view trim_trailing_space(std::string_view text);

// "(0x" eight upper-case hexadecimal digits ")".
std::string hresult_code_text(std::uint32_t hr);

// The description with trailing white space (Windows messages end in CR LF) removed, a blank and
// the code; the code alone when nothing is left of the description.
std::string windows_error_text(std::string_view description, std::uint32_t hr);

// "<message> (os error N)", N in decimal; "(os error N)" alone without a message.
std::string os_error_text(std::string_view message, std::uint32_t code);

// The I/O kind that callers test for, from a Win32 file-system error code.
IoKind io_kind_from_win32(std::uint32_t code);

}  // namespace zelvane::win

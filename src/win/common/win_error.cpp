#include "win/common/win_error.h"

#include <windows.h>

#include "text/utf16.h"

namespace zelvane::win {
namespace {

std::string format_message(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_ALLOCATE_BUFFER,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n != 0 && buffer != nullptr) {
    text = utf8_from_utf16(reinterpret_cast<const char16_t*>(buffer), n);
  }
  if (buffer != nullptr) LocalFree(buffer);
  return text;
}

}  // namespace

void KernelHandleTraits::close(Handle h) { CloseHandle(h); }

std::string system_message(unsigned long code) {
  std::string text = format_message(static_cast<DWORD>(code));
  // Not every system knows the message of a FACILITY_WIN32 HRESULT by that value; the Win32 code
  // inside it has the same message.
  if (text.empty() && (code & 0xFFFF0000ul) == 0x80070000ul) {
    text = format_message(static_cast<DWORD>(code & 0xFFFFul));
  }
  return std::string(trim_trailing_space(text));
}

std::string hresult_message(long hr) {
  const auto code = static_cast<std::uint32_t>(hr);
  return windows_error_text(system_message(code), code);
}

Error hresult_error(long hr) { return Error(hresult_message(hr)); }

Error hresult_error(std::string context, long hr) {
  return Error(std::move(context), hresult_error(hr));
}

Error last_win32_error() {
  const std::uint32_t hr = hresult_from_last_error(GetLastError());
  return hresult_error(static_cast<long>(hr));
}

Error last_win32_error(std::string context) {
  const std::uint32_t hr = hresult_from_last_error(GetLastError());
  return hresult_error(std::move(context), static_cast<long>(hr));
}

Error os_file_error(unsigned long code) {
  const auto c = static_cast<std::uint32_t>(code);
  return Error::io(io_kind_from_win32(c), static_cast<int>(c),
                   os_error_text(system_message(code), c));
}

}  // namespace zelvane::win

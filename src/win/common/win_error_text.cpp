#include "win/common/win_error_text.h"

#include <cstdio>

namespace zelvane::win {
std::string_view trim_trailing_space(std::string_view text) {
  while (!text.empty()) {
    char c = text.back();
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') break;
    text.remove_suffix(1);
  }
  return text;
}

std::string hresult_code_text(std::uint32_t hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "(0x%08X)", static_cast<unsigned>(hr));
  return buffer;
}

std::string windows_error_text(std::string_view description, std::uint32_t hr) {
  std::string_view trimmed = trim_trailing_space(description);
  if (trimmed.empty()) return hresult_code_text(hr);
  std::string text(trimmed);
  text += ' ';
  text += hresult_code_text(hr);
  return text;
}

std::string os_error_text(std::string_view message, std::uint32_t code) {
  std::string_view trimmed = trim_trailing_space(message);
  std::string text(trimmed);
  if (!text.empty()) text += ' ';
  text += "(os error " + std::to_string(code) + ")";
  return text;
}

IoKind io_kind_from_win32(std::uint32_t code) {
  switch (code) {
    case 2:    // ERROR_FILE_NOT_FOUND
    case 3:    // ERROR_PATH_NOT_FOUND
    case 15:   // ERROR_INVALID_DRIVE
    case 161:  // ERROR_BAD_PATHNAME
      return IoKind::not_found;
    case 5:    // ERROR_ACCESS_DENIED
    case 32:   // ERROR_SHARING_VIOLATION
    case 33:   // ERROR_LOCK_VIOLATION
      return IoKind::permission_denied;
    case 38:   // ERROR_HANDLE_EOF
      return IoKind::unexpected_eof;
    case 87:   // ERROR_INVALID_PARAMETER
    case 123:  // ERROR_INVALID_NAME
      return IoKind::invalid_input;
    case 109:  // ERROR_BROKEN_PIPE
    case 232:  // ERROR_NO_DATA (pipe being closed)
      return IoKind::broken_pipe;
    case 1460: // ERROR_TIMEOUT
      return IoKind::timed_out;
    default:
      return IoKind::other;
  }
}

}  // namespace zelvane::win

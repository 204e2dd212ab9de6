// UTF-8 <-> the wchar_t text of Windows APIs (UTF-16 there), through text/utf16.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/utf16.h"

namespace zelvane::win {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

// A fixed-size field such as DISPLAY_DEVICEW::DeviceName: up to the first NUL or max_units.
inline std::string utf8_from_wide(const wchar_t* data, std::size_t max_units) {
  return utf8_from_utf16(reinterpret_cast<const char16_t*>(data), max_units);
}

template <std::size_t N>
std::string utf8_from_wide(const wchar_t (&field)[N]) {
  return utf8_from_wide(field, N);
}

inline std::wstring wide_from_utf8(std::string_view text) {
  std::u16string units = utf16_from_utf8(text);
  return std::wstring(units.begin(), units.end());
}

}  // namespace zelvane::win

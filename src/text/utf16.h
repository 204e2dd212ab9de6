// UTF-16 <-> UTF-8 for text that comes from or goes to Windows. Both directions replace what is
// not well formed with U+FFFD instead of failing: a monitor name or an error description that a
// driver filled badly should still print, not end the operation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"

namespace zelvane {

// A fixed-size Windows field: the text ends at the first NUL, or after max_units when it holds
// none. data may be null only when max_units is 0.
std::string utf8_from_utf16(const char16_t* data, std::size_t max_units);

// Every unit of text is converted, NULs included; unpaired surrogates become U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);

inline constexpr std::string_view kLoneSurrogateMessage = "invalid utf-16: lone surrogate found";

// For text that must be exact (a path read from the registry): an unpaired surrogate fails with
// kLoneSurrogateMessage instead of becoming U+FFFD.
Result<std::string> strict_utf8_from_utf16(std::u16string_view text);

// Each maximal ill-formed subsequence (overlong forms, surrogates, values above U+10FFFF,
// truncated sequences, stray continuation bytes) becomes one U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

}  // namespace zelvane

#include "text/utf8.h"

#include <algorithm>
#include <utility>

namespace zelvane {
namespace {

// Unicode's White_Space property, as ranges of scalar values.
constexpr std::pair<char32_t, char32_t> kWhiteSpace[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

// Where the last sequence of non-empty text starts: at its last byte that is not a continuation
// byte, looking back no further than a sequence can be long.
std::size_t last_sequence_start(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

}  // namespace

bool is_white_space(char32_t c) {
  return std::ranges::any_of(kWhiteSpace, [c](const auto& range) { return c >= range.first && c <= range.second; });
}

Utf8Sequence decode_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  // Length and the allowed range of the second byte; the narrower ranges after E0, ED, F0 and F4
  // are what rule out overlong forms, surrogates and values above U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  for (std::size_t used = 1; used < length; ++used) {
    if (at + used >= text.size()) return {0, used, false};
    const auto b = static_cast<unsigned char>(text[at + used]);
    const bool in_range = used == 1 ? (b >= low && b <= high) : (b & 0xC0) == 0x80;
    if (!in_range) return {0, used, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, length, true};
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Sequence seq = decode_utf8(s, i);
    if (!seq.valid) return false;
    i += seq.length;
  }
  return true;
}

std::string first_scalars(std::string_view text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == count) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const Utf8Sequence first = decode_utf8(text, 0);
    if (!first.valid || !is_white_space(first.scalar)) break;
    text.remove_prefix(first.length);
  }
  while (!text.empty()) {
    const std::size_t start = last_sequence_start(text);
    const Utf8Sequence last = decode_utf8(text, start);
    if (!last.valid || start + last.length != text.size() || !is_white_space(last.scalar)) break;
    text.remove_suffix(last.length);
  }
  return text;
}

}  // namespace zelvane

#include "text/utf8.h"


namespace zelvane {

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

}  // namespace zelvane

#include "tls/fingerprint.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "text/hex.h"
#include "text/utf8.h"

namespace zelvane {
namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string normalize_fingerprint_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Sequence seq = decode_utf8(text, i);
    if (!seq.valid || (seq.scalar != U':' && !is_white_space(seq.scalar))) {
      out.append(text.substr(i, seq.length));
    }
    i += seq.length;
  }
  return out;
}

Result<Sha256Digest> parse_fingerprint(std::string_view text) {
  const std::string digits = normalize_fingerprint_text(text);
  Sha256Digest pin{};
  auto bytes = digits.size() == pin.size() * 2 ? bytes_from_hex(digits) : std::nullopt;
  if (!bytes) return fail(std::string(kFingerprintFormatMessage));
  std::copy(bytes->begin(), bytes->end(), pin.begin());
  return pin;
}

}  // namespace zelvane

#include "tls/fingerprint.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "text/hex.h"
#include "text/utf8.h"

namespace zelvane {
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

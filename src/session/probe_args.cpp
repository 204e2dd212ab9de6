#include "session/probe_args.h"

#include <cstdint>

namespace zelvane {

Result<std::uint64_t> parse_probe_seconds(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return fail("cannot parse integer from empty string");
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return fail("number too large to fit in target type");
    value = value * 10 + digit;
  }
  return value;
}

std::uint64_t probe_stop_delay(std::uint64_t seconds) {
  return seconds < 1 ? 1 : seconds > 60 ? 60 : seconds;
}

}  // namespace zelvane

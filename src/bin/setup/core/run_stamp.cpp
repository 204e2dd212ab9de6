/*
 * Turns a FILETIME into decimal digits, taken off the low end and then reversed.
 */
#include "bin/setup/core/run_stamp.h"

#include <algorithm>

namespace zelvane::setup {

Result<std::string> run_stamp_from_filetime(std::uint64_t filetime) {
  if (filetime < kFiletimeAt1970) return fail(std::string(kClockBefore1970));
  unsigned __int128 nanos = static_cast<unsigned __int128>(filetime - kFiletimeAt1970) * 100u;
  // The loop below writes no digit for zero, so the epoch itself is answered here.
  if (nanos == 0) return std::string("0");
  std::string digits;
  while (nanos != 0) {
    digits += static_cast<char>('0' + static_cast<int>(nanos % 10));
    nanos /= 10;
  }
  std::ranges::reverse(digits);
  return digits;
}

}  // namespace zelvane::setup

// Any bytes as a preferences file: the reader must fail cleanly, and whatever it accepts must
// write out and read back as the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "win/ui/preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto read = zelvane::read_preferences(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read) return 0;
  auto again = zelvane::read_preferences(zelvane::write_preferences(*read));
  if (!again || *again != *read) std::abort();
  return 0;
}

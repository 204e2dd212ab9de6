// Windows hands us UTF-16 from drivers and SetupAPI, and text goes back the other way: neither
// direction may crash on any input, and what one direction produces the other keeps intact. A
// trim gives a piece of its own input, and trimming that again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "text/utf16.h"
#include "text/utf8.h"
#include "win/monitors/display_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvane;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::u16string units = utf16_from_utf8(bytes);
  const std::string utf8 = utf8_from_utf16(units);
  if (utf16_from_utf8(utf8) != units) std::abort();

  const std::string_view trimmed = trim_white_space(bytes);
  if (trimmed.data() < bytes.data() || trimmed.data() + trimmed.size() > bytes.data() + bytes.size()) std::abort();
  if (trim_white_space(trimmed) != trimmed) std::abort();

  const std::u16string raw = win::bytes_to_u16(std::span<const std::uint8_t>(data, size));
  (void)utf8_from_utf16(raw.data(), raw.size());
  for (const std::string& piece : win::split_multi_sz(raw)) {
    if (piece.empty()) std::abort();
  }
  win::EdidIds edid{size > 0 && (data[0] & 1), 0, 0};
  if (size >= 4) {
    edid.manufacturer_id = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    edid.product_code = static_cast<std::uint16_t>(data[2] | (data[3] << 8));
  }
  (void)win::is_virtual_display(utf8, bytes, edid);
  return 0;
}

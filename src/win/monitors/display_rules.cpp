#include "win/monitors/display_rules.h"

#include <algorithm>
#include <limits>

#include "text/utf16.h"
#include "text/utf8.h"

namespace zelvane::win {
namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool letters_match(std::uint16_t id) { return edid_manufacturer_letters(id) == kEdidManufacturerLetters; }

}  // namespace

std::string pnp_letters(unsigned first, unsigned second, unsigned third) {
  std::string letters;
  for (unsigned code : {first, second, third}) {
    letters.push_back(code >= 1 && code <= 26 ? static_cast<char>('A' + code - 1) : '?');
  }
  return letters;
}

EdidIds edid_ids(std::uint32_t target_flags, std::uint16_t manufacturer_id,
                 std::uint16_t product_code) {
  return EdidIds{(target_flags & kEdidIdsValidFlag) != 0, manufacturer_id, product_code};
}

std::string edid_manufacturer_letters(std::uint16_t id) {
  return pnp_letters((id >> 10) & 0x1F, (id >> 5) & 0x1F, id & 0x1F);
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool is_virtual_display(std::string_view friendly_name, std::string_view device_path,
                        const EdidIds& edid) {
  if (trim_white_space(friendly_name) == kVirtualMonitorName) return true;
  if (ascii_upper(device_path).find(kDevicePathMarker) != std::string::npos) return true;
  if (edid.valid && edid.product_code == kEdidProductCode) {
    const std::uint16_t swapped =
        static_cast<std::uint16_t>((edid.manufacturer_id << 8) | (edid.manufacturer_id >> 8));
    return letters_match(edid.manufacturer_id) || letters_match(swapped);
  }
  return false;
}

bool is_driver_hardware_id(const std::vector<std::string>& ids) {
  return std::ranges::any_of(ids, [](const std::string& id) {
    return std::ranges::any_of(kDriverHardwareIds,
                               [&](std::string_view known) { return ascii_iequal(id, known); });
  });
}

std::u16string bytes_to_u16(std::span<const std::uint8_t> bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return units;
}

std::vector<std::string> split_multi_sz(std::u16string_view units) {
  std::vector<std::string> texts;
  while (!units.empty()) {
    const std::size_t end = std::min(units.find(u'\0'), units.size());
    if (end > 0) texts.push_back(utf8_from_utf16(units.substr(0, end)));
    units.remove_prefix(std::min(end + 1, units.size()));
  }
  return texts;
}

const PathNames* find_path_names(const std::vector<PathNames>& paths,
                                 std::string_view device_name) {
  for (const PathNames& p : paths) {
    if (p.device_name == device_name) return &p;
  }
  return nullptr;
}

bool rects_overlap(const Rect& a, const Rect& b) {
  using I = std::int64_t;
  return I{a.x} < I{b.x} + b.width && I{b.x} < I{a.x} + a.width && I{a.y} < I{b.y} + b.height &&
         I{b.y} < I{a.y} + a.height;
}

std::int32_t right_edge(std::span<const OutputPlace> outputs) {
  if (outputs.empty()) return 0;
  std::int64_t edge = std::numeric_limits<std::int64_t>::min();
  for (const OutputPlace& o : outputs) edge = std::max(edge, std::int64_t{o.rect.x} + o.rect.width);
  // Windows positions are 32-bit; a sum past that range cannot come from a real desktop.
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(edge, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

bool is_virtual_adapter(const AdapterEntry& adapter) {
  if (ascii_upper(adapter.device_id).find(kAdapterDeviceIdMarker) != std::string::npos) return true;
  return is_virtual_display(adapter.monitor_string, adapter.monitor_id, EdidIds{});
}

Result<std::string> enable_virtual_display(DisplaySettings& settings,
                                           const std::set<std::string>& skip) {
  Result<std::vector<OutputPlace>> outputs = settings.active_outputs();
  if (!outputs) return std::unexpected(std::move(outputs.error()));
  const std::int32_t edge = right_edge(*outputs);

  std::optional<AdapterEntry> found;
  for (std::uint32_t i = 0; i < kAdaptersExamined; ++i) {
    std::optional<AdapterEntry> adapter = settings.adapter(i);
    if (!adapter) break;
    if (skip.contains(adapter->device_name)) continue;
    if (is_virtual_adapter(*adapter)) {
      found = std::move(adapter);
      break;
    }
  }
  if (!found) return fail(std::string(kNotEnumeratedMessage));
  const std::string& name = found->device_name;

  std::optional<std::uint32_t> mode_index;
  if (!found->attached) {
    mode_index = choose_mode_index([&](std::uint32_t i) { return settings.mode(name, i); });
    if (!mode_index) return fail(std::string(kNotReadyMessage));
  } else {
    auto self = std::ranges::find(*outputs, name, &OutputPlace::device_name);
    if (self != outputs->end()) {
      const bool overlaps = std::ranges::any_of(*outputs, [&](const OutputPlace& other) {
        return other.device_name != name && rects_overlap(self->rect, other.rect);
      });
      if (!overlaps) return name;
    }
    if (!settings.current_mode(name)) return fail(std::string(kModeUnreadableMessage));
  }

  const long result = settings.apply_mode(name, mode_index, edge, 0);
  if (result != 0) return fail(std::string(kEnableFailedPrefix) + std::to_string(result));
  return name;
}

}  // namespace zelvane::win

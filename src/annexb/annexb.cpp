#include "annexb/annexb.h"

#include <algorithm>

namespace zelvane::annexb {

std::vector<StartCode> find_start_codes(std::span<const std::uint8_t> bytes) {
  std::vector<StartCode> codes;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i + 3 <= n) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      const std::size_t start = (i > 0 && bytes[i - 1] == 0) ? i - 1 : i;
      codes.push_back({start, i + 3});
      // Resume at the header byte: the zeros of a start code never begin another one.
      i += 3;
    } else {
      ++i;
    }
  }
  return codes;
}

std::vector<std::uint8_t> nal_types(std::span<const std::uint8_t> bytes,
                                    std::span<const StartCode> codes) {
  std::vector<std::uint8_t> types;
  types.reserve(codes.size());
  for (const StartCode& code : codes) {
    if (code.header < bytes.size()) types.push_back(bytes[code.header] & 0x1F);
  }
  return types;
}

namespace {

std::vector<std::uint8_t> types_of(std::span<const std::uint8_t> bytes) {
  return nal_types(bytes, find_start_codes(bytes));
}

bool contains(const std::vector<std::uint8_t>& types, std::uint8_t type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool is_delimiter_at(std::span<const std::uint8_t> bytes, const StartCode& code) {
  return code.header < bytes.size() && (bytes[code.header] & 0x1F) == kNalAccessUnitDelimiter;
}

}  // namespace

bool is_keyframe(std::span<const std::uint8_t> bytes) {
  return contains(types_of(bytes), kNalIdrSlice);
}

bool has_parameter_sets(std::span<const std::uint8_t> bytes) {
  const auto types = types_of(bytes);
  return contains(types, kNalSequenceParameterSet) && contains(types, kNalPictureParameterSet);
}

Bytes insert_parameter_sets(Bytes unit, std::span<const std::uint8_t> sequence_header) {
  if (sequence_header.empty() || has_parameter_sets(unit)) return unit;
  const auto codes = find_start_codes(unit);
  std::size_t at = 0;
  if (!codes.empty() && is_delimiter_at(unit, codes[0])) {
    at = codes.size() >= 2 ? codes[1].start : unit.size();
  }
  unit.insert(unit.begin() + static_cast<std::ptrdiff_t>(at), sequence_header.begin(),
              sequence_header.end());
  return unit;
}

Bytes normalize_start_codes(Bytes unit) {
  const auto codes = find_start_codes(unit);
  const bool all_long =
      std::all_of(codes.begin(), codes.end(), [](const StartCode& c) { return c.length() == 4; });
  if (all_long) return unit;

  static constexpr std::uint8_t kLongStartCode[] = {0, 0, 0, 1};
  Bytes out;
  out.reserve(unit.size() + codes.size());
  out.insert(out.end(), unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(codes[0].start));
  for (std::size_t k = 0; k < codes.size(); ++k) {
    const std::size_t end = k + 1 < codes.size() ? codes[k + 1].start : unit.size();
    out.insert(out.end(), std::begin(kLongStartCode), std::end(kLongStartCode));
    out.insert(out.end(), unit.begin() + static_cast<std::ptrdiff_t>(codes[k].header),
               unit.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

}  // namespace zelvane::annexb

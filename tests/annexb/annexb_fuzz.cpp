// Whatever a transform hands out, the routines must neither read out of bounds nor change
// more than the start codes: normalising adds exactly one byte per three-byte start code and
// leaves a stream of four-byte codes with the same NAL units; inserting parameter sets adds
// exactly the header or nothing.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "annexb/annexb.h"

using namespace zelvane::annexb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte splits the rest into a sequence header and an access unit.
  const std::size_t split = std::min<std::size_t>(data[0], size - 1);
  const std::span<const std::uint8_t> header(data + 1, split);
  const std::span<const std::uint8_t> rest(data + 1 + split, size - 1 - split);
  const Bytes unit(rest.begin(), rest.end());

  const auto codes = find_start_codes(unit);
  std::size_t short_codes = 0;
  for (const StartCode& c : codes) {
    if (c.header > unit.size() || (c.length() != 3 && c.length() != 4)) std::abort();
    if (c.length() == 3) ++short_codes;
  }

  const Bytes normal = normalize_start_codes(unit);
  if (normal.size() != unit.size() + short_codes) std::abort();
  const auto normal_codes = find_start_codes(normal);
  if (normal_codes.size() != codes.size()) std::abort();
  for (const StartCode& c : normal_codes) {
    if (c.length() != 4) std::abort();
  }
  if (nal_types(normal, normal_codes) != nal_types(unit, codes)) std::abort();
  if (normalize_start_codes(normal) != normal) std::abort();

  const Bytes inserted = insert_parameter_sets(unit, header);
  if (inserted.size() != unit.size() && inserted.size() != unit.size() + header.size()) {
    std::abort();
  }
  if (is_keyframe(unit) && !is_keyframe(normal)) std::abort();
  return 0;
}

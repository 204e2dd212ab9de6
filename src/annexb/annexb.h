// H.264 byte streams in Annex B form: NAL units, each behind a start code 00 00 01 or
// 00 00 00 01. The encoder runs these on every access unit it takes from the transform, so they
// only read their input, allocate nothing but their results, and never fail: whatever bytes a
// transform hands out, the answer is a plain value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "util/bytes.h"

namespace zelvane::annexb {

using zelvane::Bytes;

inline constexpr std::uint8_t kNalIdrSlice = 5;
inline constexpr std::uint8_t kNalSequenceParameterSet = 7;
inline constexpr std::uint8_t kNalPictureParameterSet = 8;
inline constexpr std::uint8_t kNalAccessUnitDelimiter = 9;

struct StartCode {
  std::size_t start = 0;   // first byte of the start code (three or four bytes)
  std::size_t header = 0;  // just after its 01 byte: the NAL header, or the end of the data
  std::size_t length() const { return header - start; }
  bool operator==(const StartCode&) const = default;
};

// Of a run of zeros before 01 only the last one joins the start code; earlier zeros stay with
// the bytes before it. A start code whose 01 is the last byte counts (header == size).
std::vector<StartCode> find_start_codes(std::span<const std::uint8_t> bytes);

// The NAL unit type (header & 0x1F) of every start code whose header byte lies inside bytes.
std::vector<std::uint8_t> nal_types(std::span<const std::uint8_t> bytes,
                                    std::span<const StartCode> codes);

bool is_keyframe(std::span<const std::uint8_t> bytes);

// Both a sequence and a picture parameter set are present.
bool has_parameter_sets(std::span<const std::uint8_t> bytes);

// Puts the sequence header (SPS and PPS with their start codes) in front of the first slice:
// after a leading access-unit delimiter, else at the very front. A unit that already carries
// both parameter sets, or an empty header, leaves the unit as it is.
Bytes insert_parameter_sets(Bytes unit, std::span<const std::uint8_t> sequence_header);

// Every start code becomes 00 00 00 01; a unit that needs no change is returned as it came.
Bytes normalize_start_codes(Bytes unit);

}  // namespace zelvane::annexb

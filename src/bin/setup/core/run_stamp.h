// The number n that names one run's stage and backup folders: nanoseconds since 1970-01-01 UTC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace zelvane::setup {

inline constexpr std::string_view kClockBefore1970 = "second time provided was later than self";

// FILETIME units (100 ns since 1601) from 1601 to 1970.
inline constexpr std::uint64_t kFiletimeAt1970 = 116'444'736'000'000'000ull;

// n in decimal without leading zeros from a FILETIME read once per run. A clock before 1970 fails.
// The product can exceed 64 bits for far-future times, so it is carried wider.
Result<std::string> run_stamp_from_filetime(std::uint64_t filetime);

}  // namespace zelvane::setup

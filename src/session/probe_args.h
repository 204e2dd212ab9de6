// Argument rules of the probe run (a session that streams a recorded .frames file).
#pragma once

#include <cstdint>
#include <string_view>

#include "util/error.h"

namespace zelvane {

// SECONDS of the probe: ASCII digits with an optional leading '+', at most 2^64-1.
Result<std::uint64_t> parse_probe_seconds(std::string_view text);
// How long the stop timer sleeps: SECONDS clamped to 1..60.
std::uint64_t probe_stop_delay(std::uint64_t seconds);

}  // namespace zelvane

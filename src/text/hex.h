// Two hexadecimal text forms: lower case for pairing credentials and protected blobs, upper case
// for certificate fingerprints. Two digits per byte, zero-padded, no separators. Reading accepts
// either case.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/bytes.h"

namespace zelvane {

std::string hex_lower(std::span<const std::uint8_t> bytes);
std::string hex_upper(std::span<const std::uint8_t> bytes);
void append_hex_lower(std::span<const std::uint8_t> bytes, std::string& out);
void append_hex_upper(std::span<const std::uint8_t> bytes, std::string& out);

// 0 to 15 for a hexadecimal digit of either case, -1 for any other character.
int hex_digit_value(char c);

// The bytes of an even number of hex digits; nothing when a character is not a digit or the
// count is odd.
std::optional<Bytes> bytes_from_hex(std::string_view digits);

}  // namespace zelvane

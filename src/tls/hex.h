// Two hexadecimal text forms: lower case for pairing credentials and protected blobs, upper case
// for certificate fingerprints. Two digits per byte, zero-padded, no separators.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zelvane {

std::string hex_lower(std::span<const std::uint8_t> bytes);
std::string hex_upper(std::span<const std::uint8_t> bytes);
void append_hex_lower(std::span<const std::uint8_t> bytes, std::string& out);
void append_hex_upper(std::span<const std::uint8_t> bytes, std::string& out);

}  // namespace zelvane

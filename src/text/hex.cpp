#include "text/hex.h"

namespace zelvane {
namespace {

void append_hex(std::span<const std::uint8_t> bytes, std::string& out, const char* digits) {
  out.reserve(out.size() + bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
}

constexpr const char* kLowerDigits = "0123456789abcdef";
constexpr const char* kUpperDigits = "0123456789ABCDEF";

}  // namespace

void append_hex_lower(std::span<const std::uint8_t> bytes, std::string& out) {
  append_hex(bytes, out, kLowerDigits);
}

void append_hex_upper(std::span<const std::uint8_t> bytes, std::string& out) {
  append_hex(bytes, out, kUpperDigits);
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Bytes> bytes_from_hex(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::nullopt;
  Bytes bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = hex_digit_value(digits[i]);
    const int low = hex_digit_value(digits[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_hex_lower(bytes, out);
  return out;
}

std::string hex_upper(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_hex_upper(bytes, out);
  return out;
}

}  // namespace zelvane

#include "tls/hex.h"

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

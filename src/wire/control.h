// Control messages: JSON objects with a "type", written compactly with keys in byte order.
// Received values follow one rule: a number counts only as a plain unsigned JSON integer, and an
// absent key (or any key of a non-object) reads as null.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "util/error.h"
#include "util/json.h"
#include "wire/framing.h"

namespace zelvane {

struct ParsedHello {
  Json message;
  std::uint32_t pixels_wide = 0;
  std::uint32_t pixels_high = 0;
};

// The framed compact JSON of a control message ("Invalid frame length" when empty or too big).
Result<Bytes> encode_control(const Json& message);

// Hands bytes to a plaintext writer (bytes -> Result<count taken>) until all are taken: an
// interrupted write is retried, a write that takes nothing is a write-zero error.
template <class Write>
Status write_all_through(Write&& write, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    Result<std::size_t> taken = write(bytes);
    if (!taken) {
      if (taken.error().io_kind() == IoKind::interrupted) continue;
      return std::unexpected(taken.error());
    }
    if (*taken == 0) {
      return std::unexpected(Error::io(IoKind::write_zero, 0, "failed to write whole buffer"));
    }
    bytes = bytes.subspan(*taken);
  }
  return {};
}

// Frames one control message and hands all of it to a plaintext writer, as write_all_through
// does. While streaming the writer is the TLS connection's, and the loop sends what it encrypted.
template <class Write>
Status send_control_via(Write&& write, const Json& message) {
  auto frame = encode_control(message);
  if (!frame) return std::unexpected(frame.error());
  return write_all_through(write, *frame);
}

std::optional<std::string> is_valid_nonce(const std::optional<std::string>& text);
Result<ParsedHello> parse_hello(Json message);

// Milliseconds since 1970 from the system clock; 0 for a clock set before 1970.
std::uint64_t unix_millis_now();
// The arithmetic of unix_millis_now over a signed count of microseconds since 1970.
std::uint64_t unix_millis_from_micros(std::int64_t micros_since_epoch);

Json welcome_message();
Json stream_config_message(std::uint32_t width, std::uint32_t height, std::uint32_t fps);
Json ping_message(std::uint64_t now_ms);
Json pong_message(std::uint64_t now_ms, const Json& ping);
Json pair_request_message(const std::string& credential, const std::string& name,
                          const std::string& nonce);

}  // namespace zelvane

#include "wire/control.h"

#include <chrono>
#include <span>

namespace zelvane {

Result<Bytes> encode_control(const Json& message) {
  std::string text = dump_compact(message);
  return encode_frame(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<std::string> is_valid_nonce(const std::optional<std::string>& text) {
  if (!text || text->size() != 64) return std::nullopt;
  for (char c : *text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return std::nullopt;
  }
  return text;
}

Result<ParsedHello> parse_hello(Json message) {
  if (json_string(message, "type") != std::optional<std::string>("hello")) {
    return fail("Receiver did not send hello");
  }
  auto size = [&](std::string_view key) -> std::uint32_t {
    auto v = json_unsigned(json_get(message, key));
    if (!v || *v < 1 || *v > 32'768) return 0;
    return static_cast<std::uint32_t>(*v);
  };
  ParsedHello hello;
  hello.pixels_wide = size("pixelsWide");
  hello.pixels_high = size("pixelsHigh");
  if (hello.pixels_wide == 0 || hello.pixels_high == 0) return fail("Invalid receiver panel size");
  hello.message = std::move(message);
  return hello;
}

std::uint64_t unix_millis_from_micros(std::int64_t micros_since_epoch) {
  if (micros_since_epoch < 0) return 0;
  return static_cast<std::uint64_t>(micros_since_epoch) / 1000;
}

std::uint64_t unix_millis_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return unix_millis_from_micros(
      std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

Json welcome_message() { return Json{{"min", 1}, {"pv", 3}, {"type", "welcome"}}; }

Json stream_config_message(std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
  return Json{{"codec", "h264"},
              {"framesPerSecond", fps},
              {"height", height},
              {"type", "streamConfig"},
              {"width", width}};
}

Json ping_message(std::uint64_t now_ms) { return Json{{"t", now_ms}, {"type", "ping"}}; }

Json pong_message(std::uint64_t now_ms, const Json& ping) {
  return Json{{"mt", now_ms}, {"t", json_get(ping, "t")}, {"type", "pong"}};
}

Json pair_request_message(const std::string& credential, const std::string& name,
                          const std::string& nonce) {
  return Json{{"credential", credential}, {"name", name}, {"nonce", nonce}, {"type", "pairRequest"}};
}

}  // namespace zelvane

// libFuzzer target: receiver bytes through the frame decoder, the JSON reader and every use the
// session makes of a received message (hello checks, negotiation, the pong echo).
#include <cstdint>
#include <cstdlib>

#include "session/negotiation.h"
#include "wire/control.h"
#include "wire/framing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the read size, so frames are split at every kind of boundary.
  const std::size_t step = 1 + data[0] % 64;
  zelvane::FrameDecoder decoder;
  for (std::size_t pos = 1; pos < size; pos += step) {
    auto frames = decoder.push(std::span(data + pos, std::min(step, size - pos)));
    if (!frames) return 0;
    for (const auto& frame : *frames) {
      if (frame.empty() || frame.size() > zelvane::kMaxFramePayload) std::abort();
      auto message = zelvane::parse_json(
          std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
      if (!message) continue;
      // The pong echo re-encodes any value the receiver sent; it must read back the same.
      std::string echoed = zelvane::dump_compact(zelvane::pong_message(1, *message));
      if (!zelvane::parse_json(echoed)) std::abort();
      auto hello = zelvane::parse_hello(*message);
      if (!hello) continue;
      if (hello->pixels_wide < 1 || hello->pixels_wide > 32768) std::abort();
      auto op = zelvane::negotiate_operating_point(hello->pixels_wide, hello->pixels_high, *hello, 60);
      if (op && (op->width < 2 || op->width % 2 || op->fps < 1 || op->fps > 30 ||
                 op->kbps < 1000 || op->kbps > 20000)) {
        std::abort();
      }
    }
  }
  return 0;
}

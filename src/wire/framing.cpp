#include "wire/framing.h"

#include <cstring>

namespace zelvane {

void put_frame_header(std::size_t size, std::uint8_t out[4]) {
  store_be32(static_cast<std::uint32_t>(size), out);
}

Result<Bytes> encode_frame(std::span<const std::uint8_t> payload) {
  if (payload.empty() || payload.size() > kMaxFramePayload) return fail("Invalid frame length");
  Bytes frame(4 + payload.size());
  put_frame_header(payload.size(), frame.data());
  std::memcpy(frame.data() + 4, payload.data(), payload.size());
  return frame;
}

Result<std::vector<Bytes>> FrameDecoder::push(std::span<const std::uint8_t> chunk) {
  if (chunk.size() > kMaxPushChunk || buffer_.size() >= kMaxBuffered) {
    return fail("Receive buffer overflow");
  }
  buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());

  std::vector<Bytes> frames;
  std::size_t pos = 0;
  while (buffer_.size() - pos >= 4) {
    std::uint32_t n = load_be32(buffer_.data() + pos);
    if (n == 0 || n > max_payload_) return fail(invalid_length_);
    if (buffer_.size() - pos - 4 < n) break;
    const std::uint8_t* start = buffer_.data() + pos + 4;
    frames.emplace_back(start, start + n);
    pos += 4 + static_cast<std::size_t>(n);
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos));
  return frames;
}

std::size_t FrameDecoder::wanted() const {
  if (buffer_.size() < 4) return 4 - buffer_.size();
  return 4 + static_cast<std::size_t>(load_be32(buffer_.data())) - buffer_.size();
}

}  // namespace zelvane

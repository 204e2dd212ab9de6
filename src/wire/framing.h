// Every byte after the TLS handshake, in both directions and in .frames fixture files, belongs
// to a frame: a 4-byte big-endian length (1 to 16,777,216) and the payload. The decoder does no
// I/O: push bytes in as they arrive, take the completed payloads out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "util/bytes.h"
#include "util/error.h"

namespace zelvane {

inline constexpr std::size_t kMaxFramePayload = 16'777'216;
inline constexpr std::size_t kMaxPushChunk = 1'048'576;
// One whole maximal frame plus its header and the start of the next header may be buffered.
inline constexpr std::size_t kMaxBuffered = 16'777'221;

Result<Bytes> encode_frame(std::span<const std::uint8_t> payload);
// Writes the 4 length bytes of a payload of `size` bytes (which must be valid) to `out`.
void put_frame_header(std::size_t size, std::uint8_t out[4]);

class FrameDecoder {
 public:
  FrameDecoder() = default;
  // A decoder for a stricter reader: payloads of at most `max_payload` bytes, and
  // `invalid_length` as the error for a length of 0 or above it, given as soon as the header is in.
  FrameDecoder(std::size_t max_payload, const char* invalid_length)
      : max_payload_(max_payload), invalid_length_(invalid_length) {}

  // The payloads of every frame completed by this chunk, in order. After an error the decoder
  // must not be used again.
  Result<std::vector<Bytes>> push(std::span<const std::uint8_t> chunk);

  std::size_t buffered() const { return buffer_.size(); }
  // How many more bytes complete the frame that is buffered now (the header first): a reader
  // that pushes no more than this never takes bytes that belong after the frame.
  std::size_t wanted() const;

 private:
  Bytes buffer_;
  std::size_t max_payload_ = kMaxFramePayload;
  const char* invalid_length_ = "Invalid frame length";
};

}  // namespace zelvane

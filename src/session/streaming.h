// The streaming loop: after setup, one thread moves TLS bytes, handles the receiver's messages,
// keeps the connection alive and paces frames from the source. Nothing in a turn waits for the
// network; the socket is non-blocking.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <span>

#include "session/negotiation.h"
#include "session/video_source.h"
#include "util/error.h"
#include "wire/control.h"

namespace zelvane {

// The session's TLS connection over its non-blocking socket, as the loop sees it.
class StreamTransport {
 public:
  enum class Received { would_block, closed, data };

  virtual ~StreamTransport() = default;
  // Writes queued TLS bytes to the socket until it would block. 0 bytes taken: "Connection
  // closed"; another socket error is the result.
  virtual Status flush() = 0;
  // One receive of up to buffer.size() bytes from the socket, fed whole to the TLS client.
  virtual Result<Received> receive(std::span<std::uint8_t> buffer) = 0;
  // Decrypted bytes; 0 when there are none now (or the peer's close_notify has arrived).
  virtual Result<std::size_t> read_plaintext(std::span<std::uint8_t> buffer) = 0;
  // Plaintext into the TLS connection, as much as its outgoing limit allows (0: nothing fits).
  virtual Result<std::size_t> write_plaintext(std::span<const std::uint8_t> bytes) = 0;
  // Encrypted bytes still waiting for the socket.
  virtual std::size_t pending_outgoing() const = 0;
  // Queues close_notify and makes one attempt to write it out; the outcome is not reported.
  virtual void close_notify() = 0;
};

class LoopClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~LoopClock() = default;
  virtual TimePoint now() = 0;
  virtual void sleep(std::chrono::microseconds duration) = 0;
  virtual std::uint64_t unix_millis() = 0;
};

// The real monotonic clock.
LoopClock& system_loop_clock();

struct StreamingState {
  ParsedHello hello;
  OperatingPoint op;
  std::uint8_t quality = 60;
};

// Runs until cancel, the receiver's close, closing/sleeping (success), or a failure.
Status run_streaming_loop(StreamTransport& transport, VideoSource& source, StreamingState state,
                          const std::atomic<bool>& cancel, LoopClock& clock);

}  // namespace zelvane

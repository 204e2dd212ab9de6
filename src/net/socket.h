// A small blocking/non-blocking TCP socket over POSIX sockets and Winsock. Every failure is an
// Error::io carrying the platform-neutral kind (so callers can tell would-block and time-outs
// from real failures) and the system's own code and text, "<text> (os error N)".
//
// Windows note: after SO_RCVTIMEO/SO_SNDTIMEO expire Winsock leaves the socket in an undefined
// state, so there a blocking recv/send with a time-out set first waits for readiness with select
// for that long and reports timed-out itself; the socket option is still set, as elsewhere.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "net/address.h"
#include "util/error.h"

namespace zelvane {

// Winsock needs WSAStartup before any socket call; elsewhere this does nothing. Safe to call from
// any thread, any number of times; the socket functions below call it themselves.
Status start_socket_subsystem();

class Socket {
 public:
  // The native handle type widened: an int on POSIX, a SOCKET on Windows.
  using Native = std::intptr_t;
  static constexpr Native kInvalid = -1;

  Socket() = default;
  explicit Socket(Native handle) : handle_(handle) {}
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool valid() const { return handle_ != kInvalid; }
  Native native() const { return handle_; }
  void close();

  Status set_nodelay(bool on);
  Status set_recv_timeout(std::chrono::milliseconds timeout);
  Status set_send_timeout(std::chrono::milliseconds timeout);
  Status set_nonblocking(bool on);
  bool nonblocking() const { return nonblocking_; }

  // Bytes sent (at least 1 for a non-empty buffer), or an error: would-block on a non-blocking
  // socket that has no room; timed-out (Windows) or would-block (POSIX, EAGAIN) when the send
  // time-out of a blocking socket expired. Never raises SIGPIPE.
  Result<std::size_t> send(std::span<const std::uint8_t> data);
  // Bytes received, 0 at the end of the stream, or an error (would-block / timed-out as above).
  Result<std::size_t> recv(std::span<std::uint8_t> buffer);

  // The same calls with would-block as a plain outcome: nullopt when a non-blocking socket has
  // no room or no data, and no error is built for it (a streaming loop meets that on nearly
  // every turn). A blocking socket's expired time-out is still the error send/recv give.
  Result<std::optional<std::size_t>> try_send(std::span<const std::uint8_t> data);
  Result<std::optional<std::size_t>> try_recv(std::span<std::uint8_t> buffer);

  // true when a recv would not block (data, end of stream or an error), false after `timeout`.
  Result<bool> wait_readable(std::chrono::milliseconds timeout);
  Result<bool> wait_writable(std::chrono::milliseconds timeout);

  // Only for tests and tools that play the other side.
  Result<SocketAddress> local_address() const;

 private:
  Native handle_ = kInvalid;
  bool nonblocking_ = false;
  std::chrono::milliseconds recv_timeout_{0};  // 0: none
  std::chrono::milliseconds send_timeout_{0};
};

// "TCP connection timed out", of kind timed-out, is the cause when `limit` passes first.
inline constexpr const char* kConnectTimedOutMessage = "TCP connection timed out";

// Dials `address` without blocking for more than 100 ms at a time so `cancel` is seen promptly.
// nullopt: cancelled (the flag wins over any result, a connected socket is closed). Failure:
// Error::connect_failure(address.to_string(), cause). The socket is given back in blocking mode.
Result<std::optional<Socket>> connect_tcp_cancellable(const SocketAddress& address,
                                                      const std::atomic<bool>& cancel,
                                                      std::chrono::milliseconds limit);

}  // namespace zelvane

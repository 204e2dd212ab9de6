// The session's TLS stream: the TCP socket and the TLS client that runs over it, owned together.
// During setup it is used in blocking mode (handshake, control messages, approval reads bounded
// by the socket's 250 ms receive time-out); for streaming the session switches the socket to
// non-blocking and moves the bytes itself through socket() and tls(). Both ways move bytes with
// the pump of stream/tls_pump.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "net/socket.h"
#include "stream/tls_pump.h"
#include "tls/tls_client.h"
#include "util/error.h"
#include "util/json.h"

namespace zelvane {

inline constexpr const char* kHandshakeTimedOutMessage =
    "TLS handshake timed out before device approval";
inline constexpr const char* kHandshakeFailedMessage =
    "Certificate verification or TLS handshake failed";
inline constexpr std::chrono::seconds kHandshakeTimeLimit{10};

// A control message read during approval may announce at most this many bytes.
inline constexpr std::size_t kMaxApprovalControlLength = 32'768;

using SteadyTime = std::chrono::steady_clock::time_point;
// The clock a deadline is read against; empty means the steady clock (tests pass a fake one).
using SteadyNow = std::function<SteadyTime()>;

class TlsStream {
 public:
  TlsStream(Socket socket, TlsClient tls) : socket_(std::move(socket)), tls_(std::move(tls)) {}

  Socket& socket() { return socket_; }
  TlsClient& tls() { return tls_; }

  // Drives the handshake until it completes, then sends what OpenSSL still queued (the client's
  // Finished). true: done; false: `cancel` was set. Fails with kHandshakeTimedOutMessage at
  // `deadline`, or with kHandshakeFailedMessage over the TLS or socket error.
  Result<bool> handshake(const std::atomic<bool>& cancel, SteadyTime deadline);

  // Blocking: encrypts all of data and sends it, bounded by the socket's send time-out. A full
  // outgoing queue is sent before more is encrypted.
  Status write_all(std::span<const std::uint8_t> data);
  // Blocking: sends every queued ciphertext byte.
  Status flush();

  // Blocking read of decrypted bytes after at most one socket receive: the count (0 at the end of
  // the stream), nullopt when that receive brought no application data, or an error; a
  // would-block or timed-out error means the receive time-out passed without data.
  Result<std::optional<std::size_t>> read_some(std::span<std::uint8_t> buffer);

 private:
  // One socket receive into the TLS client. A blocking socket never gives would_block: its
  // receive time-out is an error.
  Result<PumpOutcome> receive_once();

  Socket socket_;
  TlsClient tls_;
};

// Setup's control messages: serialises, frames and writes one through the blocking write_all.
// (The streaming loop writes its own with send_control_via, wire/control.h.)
Status send_control(TlsStream& stream, const Json& message);

// Approval reads. read_exact_until gives true when the buffer is full, false when `cancel` was
// set; read_control gives nullopt when `cancel` was set. Errors: "Receiver approval timed out"
// at `deadline`, "Receiver closed before approval" at the end of the stream, the socket's or
// TLS's own error, and for read_control "Invalid control length" for an announced length of 0
// or above 32,768 (the body is not read) and the JSON reader's message.
Result<bool> read_exact_until(TlsStream& stream, std::span<std::uint8_t> buffer,
                              const std::atomic<bool>& cancel, SteadyTime deadline,
                              const SteadyNow& now = {});
Result<std::optional<Json>> read_control(TlsStream& stream, const std::atomic<bool>& cancel,
                                         SteadyTime deadline, const SteadyNow& now = {});

}  // namespace zelvane

// The TLS client of a session, on OpenSSL 3.
//
// Model: a TlsClient owns one SSL object, its two BIOs and no socket: a memory BIO for what comes
// in, and for what goes out a BIO of its own that appends OpenSSL's records to the outgoing
// queue. The session moves bytes (stream/tls_pump.h): ciphertext read from the socket goes in
// with feed() and is processed with process(); ciphertext that the client wants sent is taken
// from outgoing() and released with consume_outgoing() once the socket took it. Plaintext is
// written with write_plaintext() (which encrypts at once into the outgoing queue) and read with
// read_plaintext(). Nothing here blocks.
//
// The configuration pins the receiver's leaf certificate (tls/pin_verifier.h) and offers a fixed
// set of suites, groups and signature schemes; see tls_client.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tls/fingerprint.h"
#include "tls/pin_verifier.h"
#include "util/error.h"

namespace zelvane {

// 32 MiB plus 1 KiB: room for one maximal video frame and some control messages.
inline constexpr std::size_t kOutgoingQueueLimit = 33'555'456;

inline constexpr std::string_view kReceiverServerName = "dravilen.local";

class TlsClientConfig;
using TlsClientConfigRef = std::shared_ptr<const TlsClientConfig>;

// One configuration per connection attempt; read-only once made, shared by its connections.
// `observed` may be null (then only a matching pin is accepted).
Result<TlsClientConfigRef> tls_client_config(const Sha256Digest& pin, ObservedSlotRef observed);

// A vector that grows without zero-filling: the new bytes are written by OpenSSL at once, and at
// 30 frames of a megabyte or more per second the clearing would cost as much as the encryption.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  using std::allocator<T>::allocator;
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using TlsBuffer = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

class TlsClient {
 public:
  static Result<TlsClient> open(TlsClientConfigRef config, std::string_view server_name);

  TlsClient(TlsClient&&) noexcept;
  TlsClient& operator=(TlsClient&&) noexcept;
  ~TlsClient();

  bool is_handshaking() const;
  // A fatal TLS error happened (a rejected certificate, an alert, a bad record): nothing more is
  // sent, not even close_notify.
  bool failed() const { return failed_; }
  // The receiver's close_notify arrived; read_plaintext gives 0 once the buffered data is read.
  bool peer_closed() const { return peer_closed_; }

  // Takes ciphertext from the socket. Gives the number of bytes taken: 0 when a megabyte is
  // already waiting to be processed or read (read plaintext first). Once the receiver's
  // close_notify has arrived, takes everything and discards it.
  Result<std::size_t> feed(std::span<const std::uint8_t> ciphertext);
  // Runs the handshake on what was fed, or decrypts it into the plaintext buffer. A bad record,
  // a received alert or a rejected certificate is the error (with OpenSSL's text); afterwards the
  // client is failed() and every call fails.
  Status process();

  // Decrypted bytes: the count copied, 0 at the end of the receiver's data (close_notify), or
  // nullopt when nothing is buffered yet.
  Result<std::optional<std::size_t>> read_plaintext(std::span<std::uint8_t> buffer);

  // Encrypts as much of `data` as keeps the outgoing queue within its limit, including the
  // records' overhead, and gives the count taken. A write that fits nothing is a write-zero I/O
  // error; so is any write during the handshake.
  Result<std::size_t> write_plaintext(std::span<const std::uint8_t> data);
  void set_outgoing_limit(std::size_t limit) { outgoing_limit_ = limit; }

  // Ciphertext waiting for the socket.
  std::span<const std::uint8_t> outgoing() const;
  std::size_t outgoing_size() const;
  void consume_outgoing(std::size_t n);

  // Queues close_notify once; does nothing during the handshake, after a fatal error or a second
  // time.
  void queue_close_notify();

  // The suite the handshake settled on, e.g. "TLS_AES_256_GCM_SHA384"; empty before.
  std::string cipher_name() const;
  // "TLSv1.3" or "TLSv1.2"; empty before.
  std::string protocol_version() const;

  struct State;  // OpenSSL's objects; defined in tls_client.cpp

 private:
  explicit TlsClient(std::unique_ptr<State> state);
  Error fail_with(std::string context, int ssl_result);

  std::unique_ptr<State> state_;
  TlsBuffer plain_;
  std::size_t plain_head_ = 0;
  std::size_t outgoing_limit_ = kOutgoingQueueLimit;
  bool failed_ = false;
  bool peer_closed_ = false;
  bool close_queued_ = false;
};

// SHA-256 of data.
Result<Sha256Digest> sha256(std::span<const std::uint8_t> data);
// Bytes from OpenSSL's cryptographically secure generator.
Status random_bytes(std::span<std::uint8_t> out);

}  // namespace zelvane

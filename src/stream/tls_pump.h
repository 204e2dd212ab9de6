// The one place where bytes move between a session's socket and the TLS client over it, for
// both ways the session uses the socket: blocking during setup (TlsStream) and non-blocking while
// streaming (the session's transport). A non-blocking socket that would block is a plain outcome
// here, never an error, because the streaming loop meets it on nearly every turn; a blocking
// socket's expired time-out stays the socket's error, for the setup code to judge.
#pragma once

#include <cstdint>
#include <span>

#include "net/socket.h"
#include "tls/tls_client.h"
#include "util/error.h"

namespace zelvane {

enum class PumpOutcome {
  progressed,    // sent everything queued / received and fed some bytes
  would_block,   // a non-blocking socket has no room / no data now
  end_of_stream  // the receiver closed TCP (receive only)
};

// Sends queued ciphertext until none is left or the socket would block. A send that takes 0
// bytes is "Connection closed".
Result<PumpOutcome> send_queued(Socket& socket, TlsClient& tls);

// One socket receive of up to buffer.size() bytes, fed whole to the TLS client and processed.
// A feed that takes nothing (a megabyte of plaintext waits unread) is an error: the rest of the
// chunk could not be put anywhere, and dropping it would corrupt the stream. After the
// receiver's close_notify the client takes and discards whatever follows.
Result<PumpOutcome> receive_into(Socket& socket, TlsClient& tls, std::span<std::uint8_t> buffer);

}  // namespace zelvane

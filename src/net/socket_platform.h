// What the socket layer (socket.cpp over socket_posix.cpp or socket_win.cpp) provides to the portable
// connect loop in connect.cpp. Not for use outside src/net.
#pragma once

#include <chrono>
#include <optional>

#include "net/socket.h"

namespace zelvane::native_socket {

// A new non-blocking TCP socket whose connect to `address` has been started.
Result<Socket> start_connect(const SocketAddress& address);
// Waits up to `timeout` for the connect to finish either way; true when it did.
Result<bool> wait_connect_event(Socket& socket, std::chrono::milliseconds timeout);
// The error the connect ended with (SO_ERROR), if any; a failing query is itself the error.
std::optional<Error> pending_error(Socket& socket);
// SO_RCVTIMEO (receive) or SO_SNDTIMEO.
Status set_timeout_option(const Socket& socket, bool receive, std::chrono::milliseconds timeout);
// Confirms the socket has a peer (getpeername).
Status check_peer(Socket& socket);
// The error send and recv give when a non-blocking socket would block.
Error would_block_error();

}  // namespace zelvane::native_socket

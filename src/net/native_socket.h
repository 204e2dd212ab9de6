// The native socket layer under Socket, on POSIX sockets and on Winsock: the calls both systems
// share under their own headers, and the few things each does its own way (socket_posix.cpp,
// socket_win.cpp). For src/net and for src/mdns's socket layer, which works on native handles;
// not for use elsewhere.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <chrono>

#include "net/socket.h"

namespace zelvane::native_socket {

#ifdef _WIN32
using NativeSocket = SOCKET;
using SockLen = int;
#else
using NativeSocket = int;
using SockLen = socklen_t;
#endif

inline NativeSocket sock_of(const Socket& s) { return static_cast<NativeSocket>(s.native()); }

// The code the last failing call left (errno, WSAGetLastError).
int last_error_code();
// That code as an error, with the system's text.
Error error_from_code(int code);
inline Error last_error() { return error_from_code(last_error_code()); }
// True for the code of a non-blocking call that would have had to wait.
bool is_would_block(int code);
// True for the code of a non-blocking connect that has started and not yet finished.
bool is_connect_pending(int code);
// A new TCP socket of `family` that is not inherited by child processes.
Result<Socket> open_stream_socket(int family);
// Waits up to `timeout` for the socket to become writable (`write`) or readable.
Result<bool> wait_for(const Socket& s, bool write, std::chrono::milliseconds timeout);
// SO_RCVTIMEO / SO_SNDTIMEO in the form this system takes it.
Status set_timeout(const Socket& s, int option, std::chrono::milliseconds timeout);

// setsockopt for a plain value; Winsock takes the value as const char*, POSIX as const void*.
// false on failure, with the code left for last_error_code().
template <class T>
bool set_native_option(NativeSocket s, int level, int name, const T& value) {
  return ::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

template <class T>
Status set_option(const Socket& s, int level, int name, const T& value) {
  if (!set_native_option(sock_of(s), level, name, value)) return std::unexpected(last_error());
  return {};
}

// What a send or recv that returned `n` comes to: the count, nullopt when a non-blocking socket
// would block, or the error.
inline Result<std::optional<std::size_t>> transfer_outcome(long long n, bool nonblocking) {
  if (n >= 0) return static_cast<std::size_t>(n);
  const int code = last_error_code();
  if (nonblocking && is_would_block(code)) return std::nullopt;
  return std::unexpected(error_from_code(code));
}

}  // namespace zelvane::native_socket

// The socket calls both systems spell alike; the ones they do not sit in socket_posix.cpp and
// socket_win.cpp.
#include "net/socket.h"

#include <utility>

#include "net/sockaddr_forms.h"
#include "net/native_socket.h"
#include "net/socket_platform.h"

namespace zelvane {

Socket::~Socket() { close(); }

Socket::Socket(Socket&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalid)),
      nonblocking_(other.nonblocking_),
      recv_timeout_(other.recv_timeout_),
      send_timeout_(other.send_timeout_) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kInvalid);
    nonblocking_ = other.nonblocking_;
    recv_timeout_ = other.recv_timeout_;
    send_timeout_ = other.send_timeout_;
  }
  return *this;
}

Result<std::size_t> Socket::send(std::span<const std::uint8_t> data) {
  auto n = try_send(data);
  if (!n) return std::unexpected(n.error());
  if (!*n) return std::unexpected(native_socket::would_block_error());
  return **n;
}

Result<std::size_t> Socket::recv(std::span<std::uint8_t> buffer) {
  auto n = try_recv(buffer);
  if (!n) return std::unexpected(n.error());
  if (!*n) return std::unexpected(native_socket::would_block_error());
  return **n;
}

Status Socket::set_recv_timeout(std::chrono::milliseconds timeout) {
  if (auto s = native_socket::set_timeout_option(*this, true, timeout); !s) return s;
  recv_timeout_ = timeout;
  return {};
}

Status Socket::set_send_timeout(std::chrono::milliseconds timeout) {
  if (auto s = native_socket::set_timeout_option(*this, false, timeout); !s) return s;
  send_timeout_ = timeout;
  return {};
}

Result<bool> Socket::wait_readable(std::chrono::milliseconds timeout) {
  return native_socket::wait_for(*this, false, timeout);
}

Result<bool> Socket::wait_writable(std::chrono::milliseconds timeout) {
  return native_socket::wait_for(*this, true, timeout);
}

Result<SocketAddress> Socket::local_address() const {
  sockaddr_storage storage{};
  native_socket::SockLen len = sizeof storage;
  if (::getsockname(native_socket::sock_of(*this), reinterpret_cast<sockaddr*>(&storage), &len) != 0) {
    return std::unexpected(native_socket::last_error());
  }
  return native_socket::from_sockaddr(storage);
}

namespace native_socket {

Status set_timeout_option(const Socket& socket, bool receive, std::chrono::milliseconds timeout) {
  return set_timeout(socket, receive ? SO_RCVTIMEO : SO_SNDTIMEO, timeout);
}

Result<Socket> start_connect(const SocketAddress& address) {
  if (auto s = start_socket_subsystem(); !s) return std::unexpected(s.error());
  sockaddr_storage storage;
  const SockLen len = static_cast<SockLen>(to_sockaddr(address, storage));
  auto opened = open_stream_socket(storage.ss_family);
  if (!opened) return std::unexpected(opened.error());
  Socket socket = std::move(*opened);
  if (auto nb = socket.set_nonblocking(true); !nb) return std::unexpected(nb.error());
  if (::connect(sock_of(socket), reinterpret_cast<const sockaddr*>(&storage), len) != 0) {
    const int code = last_error_code();
    if (!is_connect_pending(code)) return std::unexpected(error_from_code(code));
  }
  return socket;
}

Result<bool> wait_connect_event(Socket& socket, std::chrono::milliseconds timeout) {
  return wait_for(socket, true, timeout);
}

std::optional<Error> pending_error(Socket& socket) {
  int code = 0;
  SockLen len = sizeof code;
  if (::getsockopt(sock_of(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &len) != 0) {
    return last_error();
  }
  if (code != 0) return error_from_code(code);
  return std::nullopt;
}

Status check_peer(Socket& socket) {
  sockaddr_storage storage{};
  SockLen len = sizeof storage;
  if (::getpeername(sock_of(socket), reinterpret_cast<sockaddr*>(&storage), &len) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

}  // namespace native_socket
}  // namespace zelvane

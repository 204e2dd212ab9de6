#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "net/socket.h"
#include "net/socket_error.h"
#include "net/socket_platform.h"
#include "net/sockaddr_forms.h"

namespace zelvane {
namespace {

Error errno_error(int code) { return socket_error(io_kind_from_errno(code), code, std::strerror(code)); }
Error last_error() { return errno_error(errno); }

int fd_of(const Socket& s) { return static_cast<int>(s.native()); }

Status set_timeout(const Socket& s, int option, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd_of(s), SOL_SOCKET, option, &tv, sizeof tv) != 0) return std::unexpected(last_error());
  return {};
}

Result<bool> wait_for(const Socket& s, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd_of(s), events, 0};
  const int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
  if (n < 0) return std::unexpected(last_error());
  return n > 0;
}

}  // namespace

Status start_socket_subsystem() { return {}; }

void Socket::close() {
  if (handle_ != kInvalid) ::close(static_cast<int>(std::exchange(handle_, kInvalid)));
}

Status Socket::set_nodelay(bool on) {
  const int value = on ? 1 : 0;
  if (::setsockopt(fd_of(*this), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

Status Socket::set_nonblocking(bool on) {
  const int flags = ::fcntl(fd_of(*this), F_GETFL);
  if (flags < 0) return std::unexpected(last_error());
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && ::fcntl(fd_of(*this), F_SETFL, wanted) != 0) return std::unexpected(last_error());
  nonblocking_ = on;
  return {};
}

Result<std::optional<std::size_t>> Socket::try_send(std::span<const std::uint8_t> data) {
  const ssize_t n = ::send(fd_of(*this), data.data(), data.size(), MSG_NOSIGNAL);
  if (n >= 0) return static_cast<std::size_t>(n);
  const int code = errno;
  if (nonblocking_ && (code == EAGAIN || code == EWOULDBLOCK)) return std::nullopt;
  return std::unexpected(errno_error(code));
}

Result<std::optional<std::size_t>> Socket::try_recv(std::span<std::uint8_t> buffer) {
  const ssize_t n = ::recv(fd_of(*this), buffer.data(), buffer.size(), 0);
  if (n >= 0) return static_cast<std::size_t>(n);
  const int code = errno;
  if (nonblocking_ && (code == EAGAIN || code == EWOULDBLOCK)) return std::nullopt;
  return std::unexpected(errno_error(code));
}

Result<bool> Socket::wait_readable(std::chrono::milliseconds timeout) {
  return wait_for(*this, POLLIN, timeout);
}

Result<bool> Socket::wait_writable(std::chrono::milliseconds timeout) {
  return wait_for(*this, POLLOUT, timeout);
}

Result<SocketAddress> Socket::local_address() const {
  sockaddr_storage storage{};
  socklen_t len = sizeof storage;
  if (::getsockname(fd_of(*this), reinterpret_cast<sockaddr*>(&storage), &len) != 0) {
    return std::unexpected(last_error());
  }
  return net_detail::from_sockaddr(storage);
}

namespace net_detail {

Error would_block_error() { return errno_error(EAGAIN); }

Status set_timeout_option(const Socket& socket, bool receive, std::chrono::milliseconds timeout) {
  return set_timeout(socket, receive ? SO_RCVTIMEO : SO_SNDTIMEO, timeout);
}

Result<Socket> start_connect(const SocketAddress& address) {
  sockaddr_storage storage;
  const socklen_t len = static_cast<socklen_t>(net_detail::to_sockaddr(address, storage));
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) return std::unexpected(last_error());
  Socket socket(fd);
  if (auto s = socket.set_nonblocking(true); !s) return std::unexpected(s.error());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), len) != 0 && errno != EINPROGRESS) {
    return std::unexpected(last_error());
  }
  return socket;
}

Result<bool> wait_connect_event(Socket& socket, std::chrono::milliseconds timeout) {
  return wait_for(socket, POLLOUT, timeout);
}

std::optional<Error> pending_error(Socket& socket) {
  int code = 0;
  socklen_t len = sizeof code;
  if (::getsockopt(fd_of(socket), SOL_SOCKET, SO_ERROR, &code, &len) != 0) return last_error();
  if (code != 0) return errno_error(code);
  return std::nullopt;
}

Status check_peer(Socket& socket) {
  sockaddr_storage storage{};
  socklen_t len = sizeof storage;
  if (::getpeername(fd_of(socket), reinterpret_cast<sockaddr*>(&storage), &len) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

}  // namespace net_detail
}  // namespace zelvane

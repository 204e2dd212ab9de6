#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "net/socket.h"
#include "net/native_socket.h"
#include "net/socket_error.h"

namespace zelvane {

Status start_socket_subsystem() { return {}; }

void Socket::close() {
  // The handle is cleared before the descriptor is closed, so a second close() does nothing and
  // can't hit a number the system has since reused.
  if (handle_ != kInvalid) ::close(static_cast<int>(std::exchange(handle_, kInvalid)));
}

Status Socket::set_nodelay(bool on) {
  return native_socket::set_option(*this, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

Status Socket::set_nonblocking(bool on) {
  const int fd = native_socket::sock_of(*this);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return std::unexpected(native_socket::last_error());
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) != 0) return std::unexpected(native_socket::last_error());
  nonblocking_ = on;
  return {};
}

Result<std::optional<std::size_t>> Socket::try_send(std::span<const std::uint8_t> data) {
  const ssize_t n = ::send(native_socket::sock_of(*this), data.data(), data.size(), MSG_NOSIGNAL);
  return native_socket::transfer_outcome(n, nonblocking_);
}

Result<std::optional<std::size_t>> Socket::try_recv(std::span<std::uint8_t> buffer) {
  const ssize_t n = ::recv(native_socket::sock_of(*this), buffer.data(), buffer.size(), 0);
  return native_socket::transfer_outcome(n, nonblocking_);
}

namespace native_socket {

int last_error_code() { return errno; }

Error error_from_code(int code) { return socket_error(io_kind_from_errno(code), code, std::strerror(code)); }

bool is_would_block(int code) { return code == EAGAIN || code == EWOULDBLOCK; }

bool is_connect_pending(int code) { return code == EINPROGRESS; }

Error would_block_error() { return error_from_code(EAGAIN); }

Result<Socket> open_stream_socket(int family) {
  // Non-blocking from the start, so a connect returns at once with EINPROGRESS, the code
  // is_connect_pending looks for.
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) return std::unexpected(last_error());
  return Socket(fd);
}

Result<bool> wait_for(const Socket& s, bool write, std::chrono::milliseconds timeout) {
  pollfd p{sock_of(s), static_cast<short>(write ? POLLOUT : POLLIN), 0};
  const int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
  if (n < 0) return std::unexpected(last_error());
  // poll also counts a socket with only an error or hang-up, so true after a connect means
  // finished, not succeeded.
  return n > 0;
}

Status set_timeout(const Socket& s, int option, std::chrono::milliseconds timeout) {
  timeval tv{};
  // 2500 ms becomes 2 s and 500000 us.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return set_option(s, SOL_SOCKET, option, tv);
}

}  // namespace native_socket
}  // namespace zelvane

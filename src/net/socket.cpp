#include "net/socket.h"

#include <utility>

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
  if (!*n) return std::unexpected(net_detail::would_block_error());
  return **n;
}

Result<std::size_t> Socket::recv(std::span<std::uint8_t> buffer) {
  auto n = try_recv(buffer);
  if (!n) return std::unexpected(n.error());
  if (!*n) return std::unexpected(net_detail::would_block_error());
  return **n;
}

Status Socket::set_recv_timeout(std::chrono::milliseconds timeout) {
  if (auto s = net_detail::set_timeout_option(*this, true, timeout); !s) return s;
  recv_timeout_ = timeout;
  return {};
}

Status Socket::set_send_timeout(std::chrono::milliseconds timeout) {
  if (auto s = net_detail::set_timeout_option(*this, false, timeout); !s) return s;
  send_timeout_ = timeout;
  return {};
}

}  // namespace zelvane

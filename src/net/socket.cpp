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

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "net/socket.h"
#include "net/socket_error.h"
#include "net/socket_platform.h"
#include "net/sockaddr_forms.h"
#include "win/common/win_error.h"

namespace zelvane {
namespace {

Error wsa_error(int code) { return socket_error(io_kind_from_wsa(code), code, win::system_message(code)); }
Error last_error() { return wsa_error(WSAGetLastError()); }

SOCKET sock_of(const Socket& s) { return static_cast<SOCKET>(s.native()); }

Status set_timeout(const Socket& s, int option, std::chrono::milliseconds timeout) {
  const DWORD ms = static_cast<DWORD>(timeout.count());
  if (::setsockopt(sock_of(s), SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof ms) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

// select, because WSAPoll does not report a failed connect on older Windows 10.
Result<bool> wait_for(const Socket& s, bool write, std::chrono::milliseconds timeout) {
  fd_set main_set;
  fd_set except_set;
  FD_ZERO(&main_set);
  FD_ZERO(&except_set);
  FD_SET(sock_of(s), &main_set);
  FD_SET(sock_of(s), &except_set);
  timeval tv{};
  tv.tv_sec = static_cast<long>(timeout.count() / 1000);
  tv.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
  const int n = ::select(0, write ? nullptr : &main_set, write ? &main_set : nullptr, &except_set, &tv);
  if (n == SOCKET_ERROR) return std::unexpected(last_error());
  return n > 0;
}

Error timed_out() { return wsa_error(WSAETIMEDOUT); }

}  // namespace

Status start_socket_subsystem() {
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] {
    WSADATA data;
    result = ::WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (result != 0) return std::unexpected(wsa_error(result));
  return {};
}

void Socket::close() {
  if (handle_ != kInvalid) ::closesocket(static_cast<SOCKET>(std::exchange(handle_, kInvalid)));
}

Status Socket::set_nodelay(bool on) {
  const BOOL value = on ? TRUE : FALSE;
  if (::setsockopt(sock_of(*this), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value),
                   sizeof value) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

Status Socket::set_nonblocking(bool on) {
  u_long value = on ? 1 : 0;
  if (::ioctlsocket(sock_of(*this), FIONBIO, &value) != 0) return std::unexpected(last_error());
  nonblocking_ = on;
  return {};
}

Result<std::optional<std::size_t>> Socket::try_send(std::span<const std::uint8_t> data) {
  if (!nonblocking_ && send_timeout_.count() > 0) {
    auto ready = wait_for(*this, true, send_timeout_);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::unexpected(timed_out());
  }
  // A blocking send waits until all of its buffer is taken, so after select said there is room
  // it is kept to a size the socket can take without waiting.
  const std::size_t most = nonblocking_ ? std::size_t{1} << 30 : std::size_t{65536};
  const int len = static_cast<int>(std::min(data.size(), most));
  const int n = ::send(sock_of(*this), reinterpret_cast<const char*>(data.data()), len, 0);
  if (n != SOCKET_ERROR) return static_cast<std::size_t>(n);
  const int code = WSAGetLastError();
  if (nonblocking_ && code == WSAEWOULDBLOCK) return std::nullopt;
  return std::unexpected(wsa_error(code));
}

Result<std::optional<std::size_t>> Socket::try_recv(std::span<std::uint8_t> buffer) {
  if (!nonblocking_ && recv_timeout_.count() > 0) {
    auto ready = wait_for(*this, false, recv_timeout_);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::unexpected(timed_out());
  }
  const int len = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 30));
  const int n = ::recv(sock_of(*this), reinterpret_cast<char*>(buffer.data()), len, 0);
  if (n != SOCKET_ERROR) return static_cast<std::size_t>(n);
  const int code = WSAGetLastError();
  if (nonblocking_ && code == WSAEWOULDBLOCK) return std::nullopt;
  return std::unexpected(wsa_error(code));
}

Result<bool> Socket::wait_readable(std::chrono::milliseconds timeout) { return wait_for(*this, false, timeout); }

Result<bool> Socket::wait_writable(std::chrono::milliseconds timeout) { return wait_for(*this, true, timeout); }

Result<SocketAddress> Socket::local_address() const {
  sockaddr_storage storage{};
  int len = sizeof storage;
  if (::getsockname(sock_of(*this), reinterpret_cast<sockaddr*>(&storage), &len) != 0) {
    return std::unexpected(last_error());
  }
  return net_detail::from_sockaddr(storage);
}

namespace net_detail {

Error would_block_error() { return wsa_error(WSAEWOULDBLOCK); }

Status set_timeout_option(const Socket& socket, bool receive, std::chrono::milliseconds timeout) {
  return set_timeout(socket, receive ? SO_RCVTIMEO : SO_SNDTIMEO, timeout);
}

Result<Socket> start_connect(const SocketAddress& address) {
  if (auto s = start_socket_subsystem(); !s) return std::unexpected(s.error());
  sockaddr_storage storage;
  const int len = net_detail::to_sockaddr(address, storage);
  const SOCKET s = ::WSASocketW(storage.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::unexpected(last_error());
  Socket socket(static_cast<Socket::Native>(s));
  if (auto nb = socket.set_nonblocking(true); !nb) return std::unexpected(nb.error());
  if (::connect(s, reinterpret_cast<const sockaddr*>(&storage), len) != 0) {
    const int code = WSAGetLastError();
    if (code != WSAEWOULDBLOCK) return std::unexpected(wsa_error(code));
  }
  return socket;
}

Result<bool> wait_connect_event(Socket& socket, std::chrono::milliseconds timeout) {
  return wait_for(socket, true, timeout);
}

std::optional<Error> pending_error(Socket& socket) {
  int code = 0;
  int len = sizeof code;
  if (::getsockopt(sock_of(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &len) != 0) {
    return last_error();
  }
  if (code != 0) return wsa_error(code);
  return std::nullopt;
}

Status check_peer(Socket& socket) {
  sockaddr_storage storage{};
  int len = sizeof storage;
  if (::getpeername(sock_of(socket), reinterpret_cast<sockaddr*>(&storage), &len) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

}  // namespace net_detail
}  // namespace zelvane

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "net/socket.h"
#include "net/native_socket.h"
#include "net/socket_error.h"
#include "win/common/win_error.h"

namespace zelvane {
namespace {

Error timed_out() { return native_socket::error_from_code(WSAETIMEDOUT); }

}  // namespace

Status start_socket_subsystem() {
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] {
    WSADATA data;
    result = ::WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (result != 0) return std::unexpected(native_socket::error_from_code(result));
  return {};
}

void Socket::close() {
  // Clearing the handle first makes a repeated close() harmless, even if the system has given the
  // same value to a new socket.
  if (handle_ != kInvalid) ::closesocket(static_cast<SOCKET>(std::exchange(handle_, kInvalid)));
}

Status Socket::set_nodelay(bool on) {
  const BOOL value = on ? TRUE : FALSE;
  return native_socket::set_option(*this, IPPROTO_TCP, TCP_NODELAY, value);
}

Status Socket::set_nonblocking(bool on) {
  u_long value = on ? 1 : 0;
  if (::ioctlsocket(native_socket::sock_of(*this), FIONBIO, &value) != 0) {
    return std::unexpected(native_socket::last_error());
  }
  nonblocking_ = on;
  return {};
}

Result<std::optional<std::size_t>> Socket::try_send(std::span<const std::uint8_t> data) {
  if (!nonblocking_ && send_timeout_.count() > 0) {
    auto ready = native_socket::wait_for(*this, true, send_timeout_);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::unexpected(timed_out());
  }
  // A blocking send waits until all of its buffer is taken, so after select said there is room
  // it is kept to a size the socket can take without waiting.
  const std::size_t most = nonblocking_ ? std::size_t{1} << 30 : std::size_t{65536};
  const int len = static_cast<int>(std::min(data.size(), most));
  const int n = ::send(native_socket::sock_of(*this), reinterpret_cast<const char*>(data.data()), len, 0);
  return native_socket::transfer_outcome(n, nonblocking_);
}

Result<std::optional<std::size_t>> Socket::try_recv(std::span<std::uint8_t> buffer) {
  if (!nonblocking_ && recv_timeout_.count() > 0) {
    auto ready = native_socket::wait_for(*this, false, recv_timeout_);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::unexpected(timed_out());
  }
  const int len = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 30));
  const int n = ::recv(native_socket::sock_of(*this), reinterpret_cast<char*>(buffer.data()), len, 0);
  return native_socket::transfer_outcome(n, nonblocking_);
}

namespace native_socket {

int last_error_code() { return WSAGetLastError(); }

Error error_from_code(int code) { return socket_error(io_kind_from_wsa(code), code, win::system_message(code)); }

bool is_would_block(int code) { return code == WSAEWOULDBLOCK; }

// Winsock reports a connect that has started with WSAEWOULDBLOCK, so this is the same test as
// is_would_block.
bool is_connect_pending(int code) { return code == WSAEWOULDBLOCK; }

Error would_block_error() { return error_from_code(WSAEWOULDBLOCK); }

Result<Socket> open_stream_socket(int family) {
  // Unlike the POSIX version, the new socket is still in blocking mode.
  const SOCKET s = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::unexpected(last_error());
  return Socket(static_cast<Socket::Native>(s));
}

// select, because WSAPoll does not report a failed connect on older Windows 10.
Result<bool> wait_for(const Socket& s, bool write, std::chrono::milliseconds timeout) {
  fd_set main_set;
  fd_set except_set;
  FD_ZERO(&main_set);
  FD_ZERO(&except_set);
  FD_SET(sock_of(s), &main_set);
  // A failed connect shows up in the except set, not in the write set; without this the wait would
  // run to its full timeout.
  FD_SET(sock_of(s), &except_set);
  timeval tv{};
  tv.tv_sec = static_cast<long>(timeout.count() / 1000);
  tv.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
  // Winsock ignores the first argument. The result counts sockets in both sets, so true may also
  // mean that the connect failed.
  const int n = ::select(0, write ? nullptr : &main_set, write ? &main_set : nullptr, &except_set, &tv);
  if (n == SOCKET_ERROR) return std::unexpected(last_error());
  return n > 0;
}

Status set_timeout(const Socket& s, int option, std::chrono::milliseconds timeout) {
  // Winsock takes these options as a DWORD of milliseconds, not as a timeval.
  const DWORD ms = static_cast<DWORD>(timeout.count());
  return set_option(s, SOL_SOCKET, option, ms);
}

}  // namespace native_socket
}  // namespace zelvane

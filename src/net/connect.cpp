#include <algorithm>

#include "net/socket.h"
#include "net/socket_platform.h"

namespace zelvane {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kSlice{100};

// The attempt itself: a socket, nullopt for a cancellation, or the cause of the failure.
Result<std::optional<Socket>> attempt(const SocketAddress& address, const std::atomic<bool>& cancel,
                                      std::chrono::milliseconds limit) {
  const auto start = Clock::now();
  auto started = native_socket::start_connect(address);
  if (!started) return std::unexpected(started.error());
  Socket socket = std::move(*started);
  if (cancel.load()) return std::nullopt;
  for (;;) {
    const auto elapsed = std::max(Clock::duration::zero(), Clock::now() - start);
    if (elapsed >= limit) return std::unexpected(Error::io(IoKind::timed_out, 0, kConnectTimedOutMessage));
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - elapsed);
    auto event = native_socket::wait_connect_event(socket, std::min(left, kSlice));
    if (!event) {
      if (event.error().io_kind() == IoKind::interrupted) continue;
      return std::unexpected(event.error());
    }
    if (cancel.load()) return std::nullopt;
    if (*event) {
      if (auto error = native_socket::pending_error(socket)) return std::unexpected(std::move(*error));
      if (auto peer = native_socket::check_peer(socket); !peer) return std::unexpected(peer.error());
      if (auto blocking = socket.set_nonblocking(false); !blocking) {
        return std::unexpected(blocking.error());
      }
      return std::optional<Socket>(std::move(socket));
    }
    if (cancel.load()) return std::nullopt;
  }
}

}  // namespace

Result<std::optional<Socket>> connect_tcp_cancellable(const SocketAddress& address,
                                                      const std::atomic<bool>& cancel,
                                                      std::chrono::milliseconds limit) {
  if (cancel.load()) return std::nullopt;
  auto result = attempt(address, cancel, limit);
  // The flag wins over whatever the attempt ended with; a connected socket closes here.
  if (cancel.load()) return std::nullopt;
  if (!result) return std::unexpected(Error::connect_failure(address.to_string(), std::move(result.error())));
  return result;
}

}  // namespace zelvane

#include "net/socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "net/socket_error.h"
#include "receiver/receiver_test_util.h"

namespace zelvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Receiver;
using testing::ReceiverOptions;
using testing::seconds_since;
using testing::set_after;
using testing::start_receiver;

TEST(SocketErrorKinds, WindowsSocketsCodes) {
  const std::pair<int, IoKind> cases[] = {
      {10004, IoKind::interrupted},        {10013, IoKind::permission_denied},
      {10035, IoKind::would_block},        {10049, IoKind::addr_not_available},
      {10051, IoKind::network_unreachable}, {10054, IoKind::connection_reset},
      {10060, IoKind::timed_out},          {10061, IoKind::connection_refused},
      {10065, IoKind::host_unreachable},   {10048, IoKind::addr_in_use},
      {10099, IoKind::other},              {0, IoKind::other},
  };
  for (auto [code, kind] : cases) EXPECT_EQ(io_kind_from_wsa(code), kind) << code;
}

TEST(SocketErrorKinds, ErrnoCodes) {
  const std::pair<int, IoKind> cases[] = {
      {EAGAIN, IoKind::would_block},           {EWOULDBLOCK, IoKind::would_block},
      {ETIMEDOUT, IoKind::timed_out},          {EINTR, IoKind::interrupted},
      {ECONNREFUSED, IoKind::connection_refused}, {ECONNRESET, IoKind::connection_reset},
      {EACCES, IoKind::permission_denied},     {EADDRNOTAVAIL, IoKind::addr_not_available},
      {ENETUNREACH, IoKind::network_unreachable}, {EPIPE, IoKind::broken_pipe},
      {ENOENT, IoKind::other},
  };
  for (auto [code, kind] : cases) EXPECT_EQ(io_kind_from_errno(code), kind) << code;
}

TEST(SocketErrorKinds, TextCarriesTheCode) {
  const Error e = socket_error(IoKind::connection_refused, 10061, "No connection could be made.\r\n");
  EXPECT_EQ(e.message(), "No connection could be made. (os error 10061)");
  EXPECT_EQ(e.io_kind(), IoKind::connection_refused);
  EXPECT_EQ(e.os_code(), 10061);
}

TEST(ConnectTcpCancellable, CancelledBeforeDialling) {
  std::atomic<bool> cancel{true};
  SocketAddress nowhere;
  nowhere.ip = IpAddress::v4(127, 0, 0, 1);
  nowhere.port = 9;
  const auto start = Clock::now();
  auto result = connect_tcp_cancellable(nowhere, cancel, 6s);
  ASSERT_TRUE(result.has_value()) << result.error().chain_text();
  EXPECT_FALSE(result->has_value());
  EXPECT_LT(seconds_since(start), 1.0);
}

TEST(ConnectTcpCancellable, RefusedAtOnce) {
  ReceiverOptions options;
  options.mode = "closed-port";
  auto receiver = start_receiver(options);
  ASSERT_TRUE(receiver);
  std::atomic<bool> cancel{false};
  const auto start = Clock::now();
  auto result = connect_tcp_cancellable(receiver->address(), cancel, 6s);
  EXPECT_LT(seconds_since(start), 3.0);  // far below the 6 s limit
  ASSERT_FALSE(result.has_value());
  const Error& e = result.error();
  ASSERT_TRUE(e.is_connect_failure());
  EXPECT_EQ(e.connect_address(), receiver->address().to_string());
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->io_kind(), IoKind::connection_refused) << e.chain_text();
  EXPECT_NE(e.cause()->os_code(), 0);
  // The cause's own text appears in the message and again as the next link.
  const std::string cause = e.cause()->message();
  EXPECT_EQ(e.chain_text(),
            "TCP connection to " + receiver->address().to_string() + " failed: " + cause + ": " + cause);
}

TEST(ConnectTcpCancellable, TimesOutAtTheLimitAgainstAFullBacklog) {
  ReceiverOptions options;
  options.mode = "backlog";
  auto receiver = start_receiver(options);
  ASSERT_TRUE(receiver);
  std::atomic<bool> cancel{false};
  const auto start = Clock::now();
  auto result = connect_tcp_cancellable(receiver->address(), cancel, 6s);
  const double elapsed = seconds_since(start);
  ASSERT_FALSE(result.has_value()) << "connected to a listener whose queue should be full";
  EXPECT_GE(elapsed, 5.95);
  EXPECT_LT(elapsed, 9.0);
  const Error& e = result.error();
  ASSERT_TRUE(e.is_connect_failure());
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "TCP connection timed out");
  EXPECT_EQ(e.cause()->io_kind(), IoKind::timed_out);
}

TEST(ConnectTcpCancellable, CancelDuringTheWaitEndsWithinASlice) {
  ReceiverOptions options;
  options.mode = "backlog";
  auto receiver = start_receiver(options);
  ASSERT_TRUE(receiver);
  std::atomic<bool> cancel{false};
  std::atomic<Clock::time_point> cancelled_at{};
  std::jthread canceller([&] {
    std::this_thread::sleep_for(400ms);
    cancelled_at = Clock::now();
    cancel = true;
  });
  auto result = connect_tcp_cancellable(receiver->address(), cancel, 6s);
  const double after_cancel = seconds_since(cancelled_at.load());
  ASSERT_TRUE(result.has_value()) << result.error().chain_text();
  EXPECT_FALSE(result->has_value());
  // One 100 ms slice when idle; the bound leaves room for a loaded machine and still lies far
  // below the 5.6 s the connect would otherwise go on for.
  EXPECT_LT(after_cancel, 2.0);
}

TEST(ConnectTcpCancellable, ConnectedSocketIsBlockingAndItsReceiveTimeOutHolds) {
  ReceiverOptions options;
  options.scenario = {{"handshake", false}, {"hold", 10}};
  auto receiver = start_receiver(options);
  ASSERT_TRUE(receiver);
  std::atomic<bool> cancel{false};
  auto result = connect_tcp_cancellable(receiver->address(), cancel, 6s);
  ASSERT_TRUE(result.has_value()) << result.error().chain_text();
  ASSERT_TRUE(result->has_value());
  Socket& socket = **result;
  EXPECT_FALSE(socket.nonblocking());
  ASSERT_TRUE(socket.set_nodelay(true));
  ASSERT_TRUE(socket.set_recv_timeout(250ms));
  ASSERT_TRUE(socket.set_send_timeout(8000ms));
  std::uint8_t buffer[16];
  const auto start = Clock::now();
  auto got = socket.recv(buffer);
  const double elapsed = seconds_since(start);
  ASSERT_FALSE(got.has_value());
  const IoKind kind = got.error().io_kind();
  EXPECT_TRUE(kind == IoKind::would_block || kind == IoKind::timed_out) << got.error().message();
  EXPECT_GE(elapsed, 0.2);
  EXPECT_LT(elapsed, 3.0);  // the receiver stays silent for 10 s

  ASSERT_TRUE(socket.set_nonblocking(true));
  got = socket.recv(buffer);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().io_kind(), IoKind::would_block) << got.error().message();
  auto readable = socket.wait_readable(50ms);
  ASSERT_TRUE(readable.has_value());
  EXPECT_FALSE(*readable);
}

}  // namespace
}  // namespace zelvane

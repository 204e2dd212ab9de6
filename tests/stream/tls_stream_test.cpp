#include "stream/tls_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "receiver/receiver_test_util.h"
#include "stream/tls_pump.h"
#include "text/hex.h"
#include "wire/control.h"

namespace zelvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Receiver;
using testing::ReceiverOptions;
using testing::seconds_since;
using testing::set_after;
using testing::start_receiver;

const Json& connection(const Json& record, std::size_t i) {
  static const Json none;
  const Json& list = json_get(record, "connections");
  return list.is_array() && i < list.size() ? list[i] : none;
}

// Connected and set up the way the session does before its handshake.
Result<TlsStream> open_stream(const SocketAddress& address, const Sha256Digest& pin,
                              ObservedSlotRef slot) {
  std::atomic<bool> cancel{false};
  auto socket = connect_tcp_cancellable(address, cancel, 6s);
  if (!socket) return std::unexpected(socket.error());
  if (!socket->has_value()) return fail("cancelled");
  Socket s = std::move(**socket);
  if (auto r = s.set_nodelay(true); !r) return std::unexpected(r.error());
  if (auto r = s.set_recv_timeout(250ms); !r) return std::unexpected(r.error());
  if (auto r = s.set_send_timeout(8000ms); !r) return std::unexpected(r.error());
  auto config = tls_client_config(pin, std::move(slot));
  if (!config) return std::unexpected(config.error());
  auto tls = TlsClient::open(*config, kReceiverServerName);
  if (!tls) return std::unexpected(tls.error());
  return TlsStream(std::move(s), std::move(*tls));
}

Result<TlsStream> open_and_handshake(const Receiver& receiver, const Sha256Digest& pin,
                                     ObservedSlotRef slot = std::make_shared<ObservedSlot>()) {
  auto stream = open_stream(receiver.address(), pin, std::move(slot));
  if (!stream) return stream;
  std::atomic<bool> cancel{false};
  auto done = stream->handshake(cancel, Clock::now() + kHandshakeTimeLimit);
  if (!done) return std::unexpected(done.error());
  if (!*done) return fail("cancelled");
  return stream;
}

// An OpenSSL configuration that, if it were read, would drop encrypt_then_mac (extension 22) from
// the ClientHello. Installed before anything in this program touches OpenSSL.
const bool kConfigTrapSet = [] {
  const auto path = std::filesystem::temp_directory_path() / "zelvane-openssl-trap.cnf";
  std::ofstream(path) << "openssl_conf = trap\n[trap]\nssl_conf = trap_ssl\n[trap_ssl]\n"
                         "system_default = trap_defaults\n[trap_defaults]\nOptions = -EncryptThenMac\n";
#ifdef _WIN32
  return _putenv_s("OPENSSL_CONF", path.string().c_str()) == 0;
#else
  return setenv("OPENSSL_CONF", path.c_str(), 1) == 0;
#endif
}();

Json hello_message() { return Json{{"type", "hello"}, {"pixelsWide", 2000}, {"pixelsHigh", 1200}}; }

struct PinCase {
  const char* name;
  enum { kMatch, kMismatch, kZeroWithSlot, kZeroWithoutSlot } kind;
  bool accepted;
};

TEST(TlsPinning, MatrixOverVersionsAndKeyTypes) {
  const PinCase cases[] = {{"match", PinCase::kMatch, true},
                           {"mismatch", PinCase::kMismatch, false},
                           {"zero pin with a slot", PinCase::kZeroWithSlot, true},
                           {"zero pin without a slot", PinCase::kZeroWithoutSlot, false}};
  for (const char* version : {"1.2", "1.3"}) {
    for (const char* key : {"p256", "p384", "ed25519", "rsa"}) {
      SCOPED_TRACE(std::string("TLS ") + version + " " + key);
      ReceiverOptions options;
      options.key = key;
      options.tls = version;
      options.connections = std::size(cases);
      options.scenario = Json::array({{{"op", "send"}, {"message", hello_message()}}, {{"op", "read"}, {"seconds", 0.3}}});
      auto receiver = start_receiver(options);
      ASSERT_TRUE(receiver);
      const Sha256Digest real = receiver->fingerprint();
      for (const PinCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sha256Digest pin{};
        if (c.kind == PinCase::kMatch) pin = real;
        if (c.kind == PinCase::kMismatch) pin = real, pin[31] ^= 1;
        auto slot = c.kind == PinCase::kZeroWithoutSlot ? nullptr : std::make_shared<ObservedSlot>();
        auto stream = open_and_handshake(*receiver, pin, slot);
        if (!c.accepted) {
          ASSERT_FALSE(stream.has_value());
          EXPECT_EQ(stream.error().message(), kHandshakeFailedMessage);
          EXPECT_NE(stream.error().chain_text().find("certificate verify failed"), std::string::npos)
              << stream.error().chain_text();
          if (slot) {
            EXPECT_FALSE(slot->load().has_value());
          }
          continue;
        }
        ASSERT_TRUE(stream.has_value()) << stream.error().chain_text();
        EXPECT_EQ(stream->tls().protocol_version(), std::string("TLSv") + version);
        ASSERT_TRUE(slot->load().has_value());
        EXPECT_EQ(hex_upper(*slot->load()), hex_upper(real));
        std::atomic<bool> cancel{false};
        auto message = read_control(*stream, cancel, Clock::now() + 5s);
        ASSERT_TRUE(message.has_value()) << message.error().chain_text();
        ASSERT_TRUE(message->has_value());
        EXPECT_EQ(**message, hello_message());
      }
      auto record = receiver->wait_record();
      ASSERT_TRUE(record.has_value()) << record.error().chain_text();
      for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Json& handshake = json_get(connection(*record, i), "handshake");
        EXPECT_EQ(json_get(handshake, "ok"), Json(cases[i].accepted)) << cases[i].name << " " << handshake.dump();
      }
    }
  }
}

TEST(TlsClientHello, OffersExactlyTheConfiguredParameters) {
  ReceiverOptions options;
  auto receiver = start_receiver(options);
  ASSERT_TRUE(receiver);
  auto stream = open_and_handshake(*receiver, receiver->fingerprint());
  ASSERT_TRUE(stream.has_value()) << stream.error().chain_text();
  EXPECT_EQ(stream->tls().cipher_name(), "TLS_AES_256_GCM_SHA384");
  stream = std::unexpected(Error("closed"));
  auto record = receiver->wait_record();
  ASSERT_TRUE(record.has_value()) << record.error().chain_text();
  const Json& hello = json_get(connection(*record, 0), "client_hello");
  std::vector<int> suites;
  for (const Json& s : json_get(hello, "cipher_suites")) {
    if (s != 0x00FF) suites.push_back(s.get<int>());  // the renegotiation-info signal, not a suite
  }
  EXPECT_EQ(suites, (std::vector<int>{0x1302, 0x1301, 0x1303, 0xC02C, 0xC02B, 0xCCA9, 0xC030,
                                      0xC02F, 0xCCA8}));
  EXPECT_EQ(json_get(hello, "groups"), Json({0x001D, 0x0017, 0x0018}));
  EXPECT_EQ(json_get(hello, "signature_schemes"),
            Json({0x0503, 0x0403, 0x0807, 0x0806, 0x0805, 0x0804, 0x0601, 0x0501, 0x0401}));
  EXPECT_EQ(json_get(hello, "supported_versions"), Json({0x0304, 0x0303}));
  EXPECT_EQ(json_get(hello, "server_name"), Json("dravilen.local"));
  EXPECT_TRUE(json_get(hello, "alpn").is_null());
  ASSERT_TRUE(kConfigTrapSet);
  const Json& extensions = json_get(hello, "extensions");
  EXPECT_NE(std::find(extensions.begin(), extensions.end(), Json(22)), extensions.end())
      << "OpenSSL read its configuration file";
  for (const Json& ext : extensions) {
    EXPECT_NE(ext, 16) << "ALPN offered";
    EXPECT_NE(ext, 35) << "session ticket offered";
  }
}

TEST(TlsHandshake, OverIpv6Loopback) {
  ReceiverOptions options;
  options.host = "::1";
  options.scenario = Json::array({{{"op", "send"}, {"message", hello_message()}}, {{"op", "read"}, {"seconds", 0.5}}});
  auto receiver = start_receiver(options);
  ASSERT_TRUE(receiver);
  ASSERT_TRUE(receiver->address().is_v6());
  auto stream = open_and_handshake(*receiver, receiver->fingerprint());
  ASSERT_TRUE(stream.has_value()) << stream.error().chain_text();
  auto local = stream->socket().local_address();
  ASSERT_TRUE(local.has_value()) << local.error().chain_text();
  EXPECT_EQ(local->ip.to_string(), "::1");
  std::atomic<bool> cancel{false};
  auto message = read_control(*stream, cancel, Clock::now() + 5s);
  ASSERT_TRUE(message.has_value() && message->has_value());
  EXPECT_EQ(**message, hello_message());
}

TEST(TlsHandshake, DeadlineAndCancel) {
  ReceiverOptions options;
  options.scenario = {{"handshake", false}, {"hold", 20}};
  options.connections = 2;
  auto receiver = start_receiver(options);
  ASSERT_TRUE(receiver);
  {
    auto stream = open_stream(receiver->address(), receiver->fingerprint(), nullptr);
    ASSERT_TRUE(stream.has_value()) << stream.error().chain_text();
    std::atomic<bool> cancel{false};
    const auto start = Clock::now();
    auto done = stream->handshake(cancel, start + 2s);
    const double elapsed = seconds_since(start);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().chain_text(), kHandshakeTimedOutMessage);
    EXPECT_GE(elapsed, 1.95);
    EXPECT_LT(elapsed, 6.0);  // the receiver stays silent for 20 s
  }
  {
    auto stream = open_stream(receiver->address(), receiver->fingerprint(), nullptr);
    ASSERT_TRUE(stream.has_value()) << stream.error().chain_text();
    std::atomic<bool> cancel{false};
    auto canceller = set_after(cancel, 300ms);
    const auto start = Clock::now();
    auto done = stream->handshake(cancel, start + kHandshakeTimeLimit);
    ASSERT_TRUE(done.has_value()) << done.error().chain_text();
    EXPECT_FALSE(*done);
    EXPECT_LT(seconds_since(start), 4.0);  // far below the 10 s deadline
  }
}

TEST(TlsHandshake, ReceiverClosingIsAHandshakeFailure) {
  ReceiverOptions options;
  options.scenario = {{"handshake", false}, {"hold", 0}};
  auto receiver = start_receiver(options);
  ASSERT_TRUE(receiver);
  auto stream = open_and_handshake(*receiver, receiver->fingerprint());
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error().message(), kHandshakeFailedMessage);
  ASSERT_NE(stream.error().cause(), nullptr);
}

// Approval reads, one receiver connection per case.
struct ReadCase {
  const char* name;
  Json steps;
  const char* error;  // nullptr: a message is read
  double max_seconds;
};

TEST(ReadControl, LengthsEndsAndErrors) {
  const std::string big_type = "big";
  const ReadCase cases[] = {
      {"length 32,768 is read",
       Json::array({{{"op", "send_padded"}, {"size", 32768}, {"type", big_type}}, {{"op", "read"}, {"seconds", 1}}}),
       nullptr, 5},
      {"length 32,769 fails before the body",
       Json::array({{{"op", "send_hex"}, {"hex", "00008001"}}, {{"op", "read"}, {"seconds", 3}}}),
       "Invalid control length", 1},
      {"length 0 fails", Json::array({{{"op", "send_hex"}, {"hex", "00000000"}}, {{"op", "read"}, {"seconds", 3}}}),
       "Invalid control length", 1},
      {"a body that is not JSON", Json::array({{{"op", "send_text"}, {"text", "{nope"}}, {{"op", "read"}, {"seconds", 1}}}),
       "parse error", 2},
      {"FIN before approval", Json::array({{{"op", "close"}, {"how", "fin"}}, {{"op", "read"}, {"seconds", 3}}}),
       "Receiver closed before approval", 2},
      {"close_notify alone before approval",
       Json::array({{{"op", "close"}, {"how", "close_notify"}}, {{"op", "read"}, {"seconds", 3}}}),
       "Receiver closed before approval", 2},
      {"FIN inside a frame", Json::array({{{"op", "send_hex"}, {"hex", "000000107b"}}, {{"op", "close"}, {"how", "fin"}},
                                           {{"op", "read"}, {"seconds", 3}}}),
       "Receiver closed before approval", 2},
#ifdef _WIN32
      // Wine reports a reset that arrives during the select wait as the end of the stream.
      {"reset before approval", Json::array({{{"op", "wait"}, {"seconds", 0.3}}, {{"op", "close"}, {"how", "rst"}}}),
       "", 2},
#else
      {"reset before approval", Json::array({{{"op", "wait"}, {"seconds", 0.3}}, {{"op", "close"}, {"how", "rst"}}}),
       "(os error 104)", 2},
#endif
      {"a corrupt record", Json::array({{{"op", "send_raw_tcp"}, {"hex", "170303000501020304ff"}}, {{"op", "read"}, {"seconds", 2}}}),
       "SSL routines", 2},
      {"silence until the deadline", Json::array({{{"op", "read"}, {"seconds", 5}}}), "Receiver approval timed out", 3.0},
  };
  ReceiverOptions options;
  options.connections = std::size(cases);
  Json scenario_steps = Json::array();
  // One receiver, one scenario per connection: the receiver takes its steps from a list of
  // per-connection scenarios when "per_connection" is given.
  Json per_connection = Json::array();
  for (const ReadCase& c : cases) per_connection.push_back(c.steps);
  options.scenario = {{"per_connection", per_connection}};
  auto receiver = start_receiver(options);
  ASSERT_TRUE(receiver);
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = open_and_handshake(*receiver, receiver->fingerprint());
    ASSERT_TRUE(stream.has_value()) << stream.error().chain_text();
    std::atomic<bool> cancel{false};
    const auto start = Clock::now();
    auto message = read_control(*stream, cancel, start + 2s);
    EXPECT_LT(seconds_since(start), c.max_seconds);
    if (c.error == nullptr) {
      ASSERT_TRUE(message.has_value()) << message.error().chain_text();
      ASSERT_TRUE(message->has_value());
      EXPECT_EQ(json_string(**message, "type"), big_type);
      EXPECT_EQ(dump_compact(**message).size(), 32768u);
    } else {
      ASSERT_FALSE(message.has_value());
      EXPECT_NE(message.error().chain_text().find(c.error), std::string::npos) << message.error().chain_text();
    }
  }
}

TEST(ReadControl, CancelEndsTheWait) {
  ReceiverOptions options;
  options.scenario = Json::array({{{"op", "read"}, {"seconds", 5}}});
  auto receiver = start_receiver(options);
  ASSERT_TRUE(receiver);
  auto stream = open_and_handshake(*receiver, receiver->fingerprint());
  ASSERT_TRUE(stream.has_value()) << stream.error().chain_text();
  std::atomic<bool> cancel{false};
  auto canceller = set_after(cancel, 300ms);
  const auto start = Clock::now();
  auto message = read_control(*stream, cancel, start + 30s);
  ASSERT_TRUE(message.has_value()) << message.error().chain_text();
  EXPECT_FALSE(message->has_value());
  EXPECT_LT(seconds_since(start), 3.0);  // the receiver ends after 5 s, the deadline is 30 s
}

TEST(SendControl, PairingRoundTripIsByteExact) {
  ReceiverOptions options;
  options.scenario = Json::array({
      {{"op", "challenge"}},
      {{"op", "expect"}, {"type", "pairRequest"}, {"timeout", 5}},
      {{"op", "send"}, {"message", {{"type", "hello"}, {"pixelsWide", 10}, {"pixelsHigh", 20}, {"pairingNonce", "$nonce"}}}},
      {{"op", "read_until_close"}, {"timeout", 5}},
  });
  auto receiver = start_receiver(options);
  ASSERT_TRUE(receiver);
  auto stream = open_and_handshake(*receiver, receiver->fingerprint());
  ASSERT_TRUE(stream.has_value()) << stream.error().chain_text();
  std::atomic<bool> cancel{false};
  const auto deadline = Clock::now() + 10s;
  auto challenge = read_control(*stream, cancel, deadline);
  ASSERT_TRUE(challenge.has_value() && challenge->has_value());
  const auto nonce = is_valid_nonce(json_string(**challenge, "nonce"));
  ASSERT_TRUE(nonce.has_value());
  const Json request = pair_request_message(std::string(64, 'c'), "Test PC", *nonce);
  ASSERT_TRUE(send_control(*stream, request));
  ASSERT_TRUE(stream->flush());
  auto hello = read_control(*stream, cancel, deadline);
  ASSERT_TRUE(hello.has_value()) << hello.error().chain_text();
  ASSERT_TRUE(hello->has_value());
  EXPECT_EQ(json_string(**hello, "pairingNonce"), nonce);
  // Closing as the streaming loop does on a cancel: close_notify, one write attempt.
  stream->tls().queue_close_notify();
  const std::size_t queued = stream->tls().outgoing_size();
  EXPECT_GT(queued, 0u);
  stream->tls().queue_close_notify();
  EXPECT_EQ(stream->tls().outgoing_size(), queued);
  ASSERT_TRUE(stream->flush());
  stream = std::unexpected(Error("closed"));

  auto record = receiver->wait_record();
  ASSERT_TRUE(record.has_value()) << record.error().chain_text();
  const Json& conn = connection(*record, 0);
  EXPECT_EQ(json_get(conn, "errors"), Json::array());
  const Json& frames = json_get(conn, "frames");
  ASSERT_EQ(frames.size(), 1u) << conn.dump();
  EXPECT_EQ(json_get(frames[0], "text"), Json(dump_compact(request)));
  EXPECT_EQ(json_get(conn, "close_notify_received"), Json(true));
  EXPECT_EQ(json_get(conn, "tcp_eof"), Json(true));
}

TEST(OutgoingQueue, WriterTakesOnlyWhatFitsUnderTheLimit) {
  ReceiverOptions options;
  options.scenario = Json::array({{{"op", "read"}, {"seconds", 10}}});
  auto receiver = start_receiver(options);
  ASSERT_TRUE(receiver);
  auto stream = open_and_handshake(*receiver, receiver->fingerprint());
  ASSERT_TRUE(stream.has_value()) << stream.error().chain_text();
  TlsClient& tls = stream->tls();
  // 32 MiB and 1 KiB: one maximal video frame with its header and TLS overhead, and room for the
  // control messages written behind it.
  constexpr std::size_t kLimit = 33'555'456;
  // Nothing is moved to the socket, so the queue only grows.
  const std::vector<std::uint8_t> chunk(5'000'000, 0x5A);
  std::size_t taken_total = 0;
  for (;;) {
    auto taken = tls.write_plaintext(chunk);
    if (!taken) {
      EXPECT_EQ(taken.error().io_kind(), IoKind::write_zero) << taken.error().message();
      break;
    }
    ASSERT_GT(*taken, 0u);
    taken_total += *taken;
    ASSERT_LE(tls.outgoing_size(), kLimit);
    ASSERT_LT(taken_total, 2 * kLimit) << "the writer ignores the limit";
  }
  EXPECT_LE(tls.outgoing_size(), kLimit);
  EXPECT_GT(tls.outgoing_size(), kLimit - 64 * 1024);
  EXPECT_GT(taken_total, kLimit - 200 * 1024);
  // A control message that does not fit fails with write-zero, as the streaming loop expects.
  const auto writer = [&tls](std::span<const std::uint8_t> b) { return tls.write_plaintext(b); };
  auto sent = send_control_via(writer, Json{{"type", "ping"}, {"t", 1}});
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().io_kind(), IoKind::write_zero);
  // Once the socket took some bytes, there is room again.
  tls.consume_outgoing(100'000);
  EXPECT_TRUE(send_control_via(writer, Json{{"type", "ping"}, {"t", 1}}));

  // Into an empty queue one write takes exactly the plaintext whose records fit the limit at
  // the most any offered suite adds (29 bytes a record): 2,044 whole records of 16,384 bytes
  // in 2,044 x 16,413, and 7,284 - 29 bytes in the 7,284 left.
  tls.consume_outgoing(tls.outgoing_size());
  const std::vector<std::uint8_t> more_than_fits(kLimit, 0x5A);
  auto first = tls.write_plaintext(more_than_fits);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(*first, 2'044u * 16'384u + 7'255u);
}

TEST(TlsPump, ChunksThatFindNoRoomAreAnErrorNotDropped) {
#ifdef _WIN32
  // The pump is portable and checked natively; under Wine a socket closed with megabytes unread
  // in it can keep this program from exiting.
  GTEST_SKIP();
#endif
  ReceiverOptions options;
  options.scenario = Json::array({{{"op", "send_padded"}, {"size", 3'000'000}, {"json", false}},
                                  {{"op", "wait"}, {"seconds", 1}}});
  auto receiver = start_receiver(options);
  ASSERT_TRUE(receiver);
  auto stream = open_and_handshake(*receiver, receiver->fingerprint());
  ASSERT_TRUE(stream.has_value()) << stream.error().chain_text();
  // Receives as the streaming loop does, but never reads the plaintext, so the client's buffer
  // fills up while most of the frame is still to come.
  std::vector<std::uint8_t> buffer(65'536);
  Result<PumpOutcome> pumped = PumpOutcome::progressed;
  int receives = 0;
  while (pumped && *pumped == PumpOutcome::progressed) {
    pumped = receive_into(stream->socket(), stream->tls(), buffer);
    ++receives;
  }
  ASSERT_FALSE(pumped) << "every chunk taken, " << receives << " receives";
  EXPECT_EQ(pumped.error().message(), "Too much unread TLS data is waiting");
  EXPECT_LT(receives, 3'000'000 / 16'384);
  EXPECT_TRUE(receiver->wait_record());
}

TEST(SendControl, BlockingWriteFailsWhenTheSendTimeOutPasses) {
  ReceiverOptions options;
  options.scenario = Json::array({{{"op", "stop_reading"}, {"seconds", 8}}});
  auto receiver = start_receiver(options);
  ASSERT_TRUE(receiver);
  auto stream = open_and_handshake(*receiver, receiver->fingerprint());
  ASSERT_TRUE(stream.has_value()) << stream.error().chain_text();
  ASSERT_TRUE(stream->socket().set_send_timeout(500ms));
  // Far more than the socket buffers hold while the receiver does not read: up to three control
  // messages of 16 MB, as setup writes its own.
  const Json big{{"type", "padding"}, {"pad", std::string(16'000'000, 'x')}};
  const auto start = Clock::now();
  Status written;
  for (int i = 0; i < 3 && written; ++i) written = send_control(*stream, big);
  ASSERT_FALSE(written.has_value());
  const IoKind kind = written.error().io_kind();
  EXPECT_TRUE(kind == IoKind::would_block || kind == IoKind::timed_out) << written.error().message();
  EXPECT_NE(written.error().message().find("(os error"), std::string::npos) << written.error().message();
  EXPECT_LT(seconds_since(start), 6.0);  // the receiver does not read for 8 s
}

TEST(TlsClient, RefusesWritesBeforeTheHandshakeAndNoCloseNotifyAfterAFailure) {
  ReceiverOptions options;
  auto receiver = start_receiver(options);
  ASSERT_TRUE(receiver);
  Sha256Digest wrong = receiver->fingerprint();
  wrong[0] ^= 0x80;
  auto stream = open_stream(receiver->address(), wrong, nullptr);
  ASSERT_TRUE(stream.has_value()) << stream.error().chain_text();
  const std::uint8_t byte = 1;
  auto early = stream->tls().write_plaintext({&byte, 1});
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error().io_kind(), IoKind::write_zero);
  std::atomic<bool> cancel{false};
  auto done = stream->handshake(cancel, Clock::now() + 5s);
  ASSERT_FALSE(done.has_value());
  EXPECT_NE(done.error().chain_text().find("does not match the stored pin"), std::string::npos)
      << done.error().chain_text();
  EXPECT_TRUE(stream->tls().failed());
  const std::size_t before = stream->tls().outgoing_size();
  stream->tls().queue_close_notify();
  EXPECT_EQ(stream->tls().outgoing_size(), before);
}

TEST(Crypto, Sha256AndRandomBytes) {
  const std::string abc = "abc";
  auto digest = sha256({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()});
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(hex_lower(*digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::array<std::uint8_t, 32> a{}, b{};
  ASSERT_TRUE(random_bytes(a));
  ASSERT_TRUE(random_bytes(b));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace zelvane

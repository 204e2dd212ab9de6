#include "net/socket.h"
#include "session/computer_name.h"
#include "session/local_address.h"
#include "session/session.h"
#include "session/streaming.h"
#include "stream/tls_pump.h"
#include "stream/tls_stream.h"
#include "text/utf8.h"
#include "text/hex.h"
#include "tls/tls_client.h"

namespace zelvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The TLS stream in non-blocking mode, as the streaming loop drives it.
class TlsTransport final : public StreamTransport {
 public:
  explicit TlsTransport(TlsStream& stream) : stream_(stream) {}

  Status flush() override {
    if (auto sent = send_queued(stream_.socket(), stream_.tls()); !sent) {
      return std::unexpected(sent.error());
    }
    return {};
  }

  Result<Received> receive(std::span<std::uint8_t> buffer) override {
    auto got = receive_into(stream_.socket(), stream_.tls(), buffer);
    if (!got) return std::unexpected(got.error());
    switch (*got) {
      case PumpOutcome::would_block: return Received::would_block;
      case PumpOutcome::end_of_stream: return Received::closed;
      case PumpOutcome::progressed: break;
    }
    return Received::data;
  }

  Result<std::size_t> read_plaintext(std::span<std::uint8_t> buffer) override {
    auto n = stream_.tls().read_plaintext(buffer);
    if (!n) return std::unexpected(n.error());
    return n->value_or(0);
  }

  Result<std::size_t> write_plaintext(std::span<const std::uint8_t> bytes) override {
    return stream_.tls().write_plaintext(bytes);
  }

  std::size_t pending_outgoing() const override { return stream_.tls().outgoing_size(); }

  void close_notify() override {
    stream_.tls().queue_close_notify();
    // One attempt; a receiver that does not take it now learns of the end from the FIN.
    (void)send_queued(stream_.socket(), stream_.tls());
  }

 private:
  TlsStream& stream_;
};

// The set-up's time limits, from the dial to the first streamed frame.
constexpr auto kConnectTimeLimit = 6s;
// Each blocking read during set-up returns after this long without data, so the cancel flag
// and the deadlines are looked at in between.
constexpr auto kSetupReceiveTimeout = 250ms;
constexpr auto kSetupSendTimeout = 8000ms;
// From the end of the handshake: the user approves on the device within this.
constexpr auto kApprovalTimeLimit = 35s;

// Each step gives nullopt (or false) when the cancel flag ended it: a normal end, not an error.

Result<std::optional<TlsStream>> connect_step(const SocketAddress& address,
                                              const SessionConfig& config,
                                              const std::atomic<bool>& cancel,
                                              const ObservedSlotRef& observed) {
  if (auto started = start_socket_subsystem(); !started) return std::unexpected(started.error());
  auto connected = connect_tcp_cancellable(address, cancel, kConnectTimeLimit);
  if (!connected) return std::unexpected(connected.error());
  if (!connected->has_value()) return std::nullopt;
  Socket socket = std::move(**connected);
  if (auto s = socket.set_nodelay(true); !s) return std::unexpected(s.error());
  if (auto s = socket.set_recv_timeout(kSetupReceiveTimeout); !s) return std::unexpected(s.error());
  if (auto s = socket.set_send_timeout(kSetupSendTimeout); !s) return std::unexpected(s.error());

  auto tls_config = tls_client_config(config.pin, observed);
  if (!tls_config) return std::unexpected(tls_config.error());
  auto tls = TlsClient::open(*tls_config, kReceiverServerName);
  if (!tls) return std::unexpected(tls.error());
  return std::optional<TlsStream>(std::in_place, std::move(socket), std::move(*tls));
}

// What approval and pairing settle: the receiver's hello, and the credential when this
// connection paired (nothing when the receiver already knew us).
struct Approval {
  Json hello;
  std::optional<std::string> credential;
};

Result<std::string> pairing_credential(const SessionConfig& config) {
  if (config.credential) return *config.credential;
  std::array<std::uint8_t, 32> random{};
  if (!random_bytes(random)) return fail("Could not generate pairing credential");
  return hex_lower(random);
}

Result<std::optional<Approval>> approval_and_pairing_step(TlsStream& stream,
                                                          const SessionConfig& config,
                                                          const std::atomic<bool>& cancel,
                                                          LoopClock& clock) {
  if (auto s = stream.socket().set_recv_timeout(kSetupReceiveTimeout); !s) {
    return std::unexpected(s.error());
  }
  const SteadyNow now = [&clock] { return clock.now(); };
  const auto deadline = now() + kApprovalTimeLimit;
  auto first = read_control(stream, cancel, deadline, now);
  if (!first) return std::unexpected(first.error());
  if (!first->has_value()) return std::nullopt;
  Approval approval{std::move(**first), std::nullopt};

  if (json_string(approval.hello, "type") != std::optional<std::string>("pairingChallenge")) {
    if (config.pin == Sha256Digest{}) {
      return fail("Update the receiver to use confirmation-only pairing");
    }
    return approval;
  }
  auto nonce = is_valid_nonce(json_string(approval.hello, "nonce"));
  if (!nonce) return fail("Invalid pairing challenge");
  auto credential = pairing_credential(config);
  if (!credential) return std::unexpected(credential.error());
  if (auto s = send_control(stream,
                            pair_request_message(*credential, pairing_computer_name(), *nonce));
      !s) {
    return std::unexpected(s.error());
  }
  if (auto s = stream.flush(); !s) return std::unexpected(s.error());
  auto answer = read_control(stream, cancel, deadline, now);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->has_value()) return std::nullopt;
  Json reply = std::move(**answer);
  if (json_string(reply, "type") == std::optional<std::string>("pairingDeclined")) {
    return fail("Receiver declined pairing");
  }
  if (json_string(reply, "pairingNonce") != nonce) {
    return fail("Device did not confirm pairing approval");
  }
  if (!config.device.id.starts_with("manual:") &&
      json_string(reply, "id") != std::optional<std::string>(config.device.id)) {
    return fail("Receiver identity changed during pairing");
  }
  approval.hello = std::move(reply);
  approval.credential = std::move(*credential);
  return approval;
}

// The hello read, and the pairing reported once the digest the handshake accepted is known.
Result<ParsedHello> hello_step(Approval approval, const SessionConfig& config,
                               const ObservedSlot& observed, Sender<SessionEvent>& events) {
  auto hello = parse_hello(std::move(approval.hello));
  if (!hello) return std::unexpected(hello.error());
  if (approval.credential) {
    auto digest = observed.load();
    if (!digest) return fail("Missing TLS peer identity");
    events.send(event::Paired{config.device.id, hex_upper(*digest), *approval.credential});
  }
  return hello;
}

struct OpenedSource {
  std::unique_ptr<VideoSource> source;
  OperatingPoint op;
};

Result<OpenedSource> source_step(const SourceOpener& open_source, const SessionConfig& config,
                                 const ParsedHello& hello) {
  auto source = open_source(config.extend);
  if (!source) return std::unexpected(source.error());
  auto [width, height] = (*source)->frame_size();
  auto op = negotiate_operating_point(width, height, hello, config.quality);
  if (!op) return std::unexpected(op.error());
  if (auto s = (*source)->configure(*op); !s) return std::unexpected(s.error());
  return OpenedSource{std::move(*source), *op};
}

// welcome and streamConfig, then the socket goes non-blocking for the streaming loop.
Status announce_step(TlsStream& stream, const OperatingPoint& op) {
  if (auto s = send_control(stream, welcome_message()); !s) return s;
  if (auto s = send_control(stream, stream_config_message(op.width, op.height, op.fps)); !s) {
    return s;
  }
  if (auto s = stream.flush(); !s) return s;
  if (auto s = stream.socket().set_nonblocking(true); !s) return s;
  stream.tls().set_outgoing_limit(kOutgoingQueueLimit);
  return {};
}

}  // namespace

std::string computer_name_fallback() { return "Windows computer"; }

std::string pairing_computer_name() {
  auto name = computer_name_from_environment();
  return first_scalars(name ? *name : computer_name_fallback(), 80);
}

Status run_session(SessionConfig config, CancelFlag cancel, Sender<SessionEvent> events,
                   SourceOpener open_source) {
  return run_session(std::move(config), std::move(cancel), std::move(events),
                     std::move(open_source), system_loop_clock());
}

Status run_session(SessionConfig config, CancelFlag cancel, Sender<SessionEvent> events,
                   SourceOpener open_source, LoopClock& clock) {
  auto address = require_local_address(config.device.address);
  if (!address) return std::unexpected(address.error());
  events.send(event::Status{"Connecting securely…"});

  auto observed = std::make_shared<ObservedSlot>();
  auto stream = connect_step(*address, config, *cancel, observed);
  if (!stream) return std::unexpected(stream.error());
  if (!stream->has_value()) return {};

  auto handshake = (*stream)->handshake(*cancel, Clock::now() + kHandshakeTimeLimit);
  if (!handshake) return std::unexpected(handshake.error());
  if (!*handshake) return {};

  events.send(event::Status{"Approve the connection on your iPad or Android tablet…"});
  auto approval = approval_and_pairing_step(**stream, config, *cancel, clock);
  if (!approval) return std::unexpected(approval.error());
  if (!approval->has_value()) return {};

  auto hello = hello_step(std::move(**approval), config, *observed, events);
  if (!hello) return std::unexpected(hello.error());
  if (cancel->load()) return {};

  // Made after the stream, so it is released first: its release gives back display leases
  // while the connection is still open.
  auto opened = source_step(open_source, config, *hello);
  if (!opened) return std::unexpected(opened.error());
  if (auto s = announce_step(**stream, opened->op); !s) return s;

  const OperatingPoint op = opened->op;
  events.send(event::Connected{op.width, op.height, op.fps});
  TlsTransport transport(**stream);
  return run_streaming_loop(transport, *opened->source,
                            StreamingState{std::move(*hello), op, config.quality}, *cancel,
                            clock);
}

}  // namespace zelvane

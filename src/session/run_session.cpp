#include <cstdlib>

#include "net/socket.h"
#include "session/local_address.h"
#include "session/session.h"
#include "session/streaming.h"
#include "stream/tls_pump.h"
#include "stream/tls_stream.h"
#include "text/utf16.h"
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

// COMPUTERNAME as UTF-8, when set and valid Unicode text.
std::optional<std::string> computer_name_env() {
#ifdef _WIN32
  // The Windows environment is UTF-16: an unpaired surrogate makes the name not Unicode text.
  const wchar_t* w = _wgetenv(L"COMPUTERNAME");
  if (w == nullptr) return std::nullopt;
  std::u16string name(reinterpret_cast<const char16_t*>(w));
  for (std::size_t i = 0; i < name.size(); ++i) {
    bool high = name[i] >= 0xD800 && name[i] <= 0xDBFF;
    bool low = name[i] >= 0xDC00 && name[i] <= 0xDFFF;
    if (low || (high && (i + 1 == name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF))) {
      return std::nullopt;
    }
    if (high) ++i;
  }
  return utf8_from_utf16(name);
#else
  const char* v = std::getenv("COMPUTERNAME");
  if (v == nullptr || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
#endif
}

}  // namespace

std::string pairing_computer_name() {
  auto name = computer_name_env();
  return first_scalars(name ? *name : computer_name_fallback(), 80);
}

Status run_session(SessionConfig config, CancelFlag cancel, Sender<SessionEvent> events,
                   SourceOpener open_source) {
  auto address = require_local_address(config.device.address);
  if (!address) return std::unexpected(address.error());
  events.send(event::Status{"Connecting securely…"});

  if (auto started = start_socket_subsystem(); !started) return started;
  auto connected = connect_tcp_cancellable(*address, *cancel, 6s);
  if (!connected) return std::unexpected(connected.error());
  if (!connected->has_value()) return {};
  Socket socket = std::move(**connected);
  if (auto s = socket.set_nodelay(true); !s) return s;
  if (auto s = socket.set_recv_timeout(250ms); !s) return s;
  if (auto s = socket.set_send_timeout(8000ms); !s) return s;

  auto observed = std::make_shared<ObservedSlot>();
  auto tls_config = tls_client_config(config.pin, observed);
  if (!tls_config) return std::unexpected(tls_config.error());
  auto tls = TlsClient::open(*tls_config, kReceiverServerName);
  if (!tls) return std::unexpected(tls.error());
  TlsStream stream(std::move(socket), std::move(*tls));

  auto handshake = stream.handshake(*cancel, Clock::now() + kHandshakeTimeLimit);
  if (!handshake) return std::unexpected(handshake.error());
  if (!*handshake) return {};

  events.send(event::Status{"Approve the connection on your iPad or Android tablet…"});
  if (auto s = stream.socket().set_recv_timeout(250ms); !s) return s;
  const auto approval_deadline = Clock::now() + 35s;
  auto first = read_control(stream, *cancel, approval_deadline);
  if (!first) return std::unexpected(first.error());
  if (!first->has_value()) return {};
  Json hello_message = std::move(**first);

  std::optional<std::string> credential;
  if (json_string(hello_message, "type") == std::optional<std::string>("pairingChallenge")) {
    auto nonce = is_valid_nonce(json_string(hello_message, "nonce"));
    if (!nonce) return fail("Invalid pairing challenge");
    if (config.credential) {
      credential = config.credential;
    } else {
      std::array<std::uint8_t, 32> random{};
      if (!random_bytes(random)) return fail("Could not generate pairing credential");
      credential = hex_lower(random);
    }
    if (auto s = send_control(stream.tls(), pair_request_message(*credential,
                                                                 pairing_computer_name(), *nonce));
        !s) {
      return s;
    }
    if (auto s = stream.flush(); !s) return s;
    auto answer = read_control(stream, *cancel, approval_deadline);
    if (!answer) return std::unexpected(answer.error());
    if (!answer->has_value()) return {};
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
    hello_message = std::move(reply);
  } else if (config.pin == Sha256Digest{}) {
    return fail("Update the receiver to use confirmation-only pairing");
  }

  auto hello = parse_hello(std::move(hello_message));
  if (!hello) return std::unexpected(hello.error());

  if (credential) {
    auto digest = observed->load();
    if (!digest) return fail("Missing TLS peer identity");
    events.send(event::Paired{config.device.id, hex_upper(*digest), *credential});
  }
  if (cancel->load()) return {};

  // Declared after the stream, so it is released first: its release gives back display leases
  // while the connection is still open.
  auto source = open_source(config.extend);
  if (!source) return std::unexpected(source.error());
  auto [width, height] = (*source)->frame_size();
  auto op = negotiate_operating_point(width, height, *hello, config.quality);
  if (!op) return std::unexpected(op.error());
  if (auto s = (*source)->configure(*op); !s) return s;

  if (auto s = send_control(stream.tls(), welcome_message()); !s) return s;
  if (auto s = send_control(stream.tls(), stream_config_message(op->width, op->height, op->fps));
      !s) {
    return s;
  }
  if (auto s = stream.flush(); !s) return s;

  if (auto s = stream.socket().set_nonblocking(true); !s) return s;
  stream.tls().set_outgoing_limit(kOutgoingQueueLimit);

  events.send(event::Connected{op->width, op->height, op->fps});
  TlsTransport transport(stream);
  return run_streaming_loop(transport, **source,
                            StreamingState{std::move(*hello), *op, config.quality}, *cancel,
                            system_loop_clock());
}

}  // namespace zelvane

#include "stream/tls_stream.h"

#include <array>
#include <string_view>

#include "stream/tls_pump.h"
#include "util/bytes.h"
#include "wire/control.h"
#include "wire/framing.h"

namespace zelvane {
namespace {

using Clock = std::chrono::steady_clock;

bool is_transient(const Error& e) {
  const IoKind k = e.io_kind();
  return e.is_io() && (k == IoKind::would_block || k == IoKind::timed_out || k == IoKind::interrupted);
}

}  // namespace

Result<PumpOutcome> TlsStream::receive_once() {
  std::array<std::uint8_t, 16384> buffer;
  return receive_into(socket_, tls_, buffer);
}

Status TlsStream::flush() {
  if (auto sent = send_queued(socket_, tls_); !sent) return std::unexpected(sent.error());
  return {};
}

Result<bool> TlsStream::handshake(const std::atomic<bool>& cancel, SteadyTime deadline) {
  const auto failed = [&](Error cause) -> Result<bool> {
    // One attempt to hand the receiver the alert that explains the failure.
    if (tls_.outgoing_size() > 0) {
      if (auto sent = socket_.try_send(tls_.outgoing()); sent && *sent) tls_.consume_outgoing(**sent);
    }
    return fail(kHandshakeFailedMessage, std::move(cause));
  };
  while (tls_.is_handshaking()) {
    if (cancel.load()) return false;
    if (Clock::now() >= deadline) return fail(kHandshakeTimedOutMessage);
    if (auto sent = flush(); !sent) {
      if (is_transient(sent.error())) continue;
      return failed(std::move(sent.error()));
    }
    auto got = receive_once();
    if (!got) {
      if (is_transient(got.error())) continue;
      return failed(std::move(got.error()));
    }
    if (*got == PumpOutcome::end_of_stream) {
      return failed(Error::io(IoKind::unexpected_eof, 0,
                              "The receiver closed the connection during the TLS handshake"));
    }
  }
  if (tls_.failed()) return failed(Error("The TLS connection has failed"));
  // The client's Finished is still queued; the receiver waits for it before it says anything.
  if (auto sent = flush(); !sent) return failed(std::move(sent.error()));
  return true;
}

Status TlsStream::write_all(std::span<const std::uint8_t> data) {
  const auto write = [this](std::span<const std::uint8_t> bytes) -> Result<std::size_t> {
    auto taken = tls_.write_plaintext(bytes);
    if (!taken && taken.error().io_kind() == IoKind::write_zero && tls_.outgoing_size() > 0) {
      if (auto sent = flush(); !sent) return std::unexpected(sent.error());
      return tls_.write_plaintext(bytes);
    }
    return taken;
  };
  if (auto written = write_all_through(write, data); !written) return written;
  return flush();
}

Result<std::optional<std::size_t>> TlsStream::read_some(std::span<std::uint8_t> buffer) {
  auto ready = tls_.read_plaintext(buffer);
  if (!ready || *ready) return ready;
  auto got = receive_once();
  if (!got) return std::unexpected(got.error());
  if (*got == PumpOutcome::end_of_stream) return std::size_t{0};
  // At most one receive per call, so callers see their deadline even when the receiver sends
  // only records without application data.
  return tls_.read_plaintext(buffer);
}

Status send_control(TlsStream& stream, const Json& message) {
  auto frame = encode_control(message);
  if (!frame) return std::unexpected(frame.error());
  return stream.write_all(*frame);
}

Result<bool> read_exact_until(TlsStream& stream, std::span<std::uint8_t> buffer,
                              const std::atomic<bool>& cancel, SteadyTime deadline,
                              const SteadyNow& now) {
  std::size_t filled = 0;
  for (;;) {
    if (filled == buffer.size()) return true;
    if (cancel.load()) return false;
    if ((now ? now() : Clock::now()) >= deadline) return fail("Receiver approval timed out");
    auto got = stream.read_some(buffer.subspan(filled));
    if (!got) {
      if (is_transient(got.error())) continue;
      return std::unexpected(got.error());
    }
    if (!*got) continue;
    if (**got == 0) return fail("Receiver closed before approval");
    filled += **got;
  }
}

Result<std::optional<Json>> read_control(TlsStream& stream, const std::atomic<bool>& cancel,
                                         SteadyTime deadline, const SteadyNow& now) {
  // Exactly one frame is read: the bytes after it are the streaming loop's, still inside TLS.
  FrameDecoder decoder(kMaxApprovalControlLength, "Invalid control length");
  std::array<std::uint8_t, 4096> chunk;
  for (;;) {
    const auto part = std::span(chunk).first(std::min(decoder.wanted(), chunk.size()));
    auto full = read_exact_until(stream, part, cancel, deadline, now);
    if (!full) return std::unexpected(full.error());
    if (!*full) return std::nullopt;
    auto frames = decoder.push(part);
    if (!frames) return std::unexpected(frames.error());
    if (frames->empty()) continue;
    const Bytes& body = frames->front();
    auto message = parse_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!message) return std::unexpected(message.error());
    return std::optional<Json>(std::move(*message));
  }
}

}  // namespace zelvane

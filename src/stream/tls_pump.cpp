#include "stream/tls_pump.h"

namespace zelvane {

Result<PumpOutcome> send_queued(Socket& socket, TlsClient& tls) {
  while (tls.outgoing_size() > 0) {
    auto sent = socket.try_send(tls.outgoing());
    if (!sent) {
      if (sent.error().io_kind() == IoKind::interrupted) continue;
      return std::unexpected(sent.error());
    }
    if (!*sent) return PumpOutcome::would_block;
    if (**sent == 0) return std::unexpected(Error::io(IoKind::write_zero, 0, "Connection closed"));
    tls.consume_outgoing(**sent);
  }
  return PumpOutcome::progressed;
}

Result<PumpOutcome> receive_into(Socket& socket, TlsClient& tls, std::span<std::uint8_t> buffer) {
  auto got = socket.try_recv(buffer);
  if (!got) return std::unexpected(got.error());
  if (!*got) return PumpOutcome::would_block;
  if (**got == 0) return PumpOutcome::end_of_stream;
  std::span<const std::uint8_t> rest = buffer.first(**got);
  while (!rest.empty()) {
    auto taken = tls.feed(rest);
    if (!taken) return std::unexpected(taken.error());
    if (*taken == 0) return fail("Too much unread TLS data is waiting");
    rest = rest.subspan(*taken);
    if (auto processed = tls.process(); !processed) return std::unexpected(processed.error());
  }
  return PumpOutcome::progressed;
}

}  // namespace zelvane

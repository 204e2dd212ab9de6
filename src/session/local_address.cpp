#include "session/local_address.h"

#include "util/bytes.h"

namespace zelvane {
namespace {

bool is_local_ip(const IpAddress& ip) {
  const auto& b = ip.bytes;
  if (!ip.is_v6) {
    return b[0] == 10 || b[0] == 127 || (b[0] == 169 && b[1] == 254) ||
           (b[0] == 172 && b[1] >= 16 && b[1] <= 31) || (b[0] == 192 && b[1] == 168);
  }
  if (is_link_local_v6(ip) || (load_be16(b.data()) & 0xFE00) == 0xFC00) return true;
  for (std::size_t i = 0; i < 15; ++i) {
    if (b[i] != 0) return false;
  }
  return b[15] == 1;
}

}  // namespace

Result<SocketAddress> require_local_address(const SocketAddress& address) {
  if (address.port == 0 || !is_local_ip(address.ip)) {
    return fail("Use a local-network IP address and port");
  }
  return address;
}

}  // namespace zelvane

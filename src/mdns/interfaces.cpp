#include "mdns/interfaces.h"

namespace zelvane::mdns {

bool is_mdns_capable(const InterfaceAddress& entry) {
  return entry.up && entry.multicast && !entry.loopback;
}

bool is_on_link(const IpAddress& source, const std::vector<InterfaceAddress>& interfaces) {
  if (is_link_local_v6(source)) return true;
  const std::size_t n = source.is_v6 ? 16 : 4;
  for (const auto& entry : interfaces) {
    if (!entry.up || entry.address.is_v6 != source.is_v6) continue;
    bool zero_mask = true;
    bool inside = true;
    for (std::size_t i = 0; i < n; ++i) {
      zero_mask &= entry.netmask.bytes[i] == 0;
      inside &= ((source.bytes[i] ^ entry.address.bytes[i]) & entry.netmask.bytes[i]) == 0;
    }
    // An unknown mask proves nothing; only a known one places the sender on the link.
    if (!zero_mask && inside) return true;
  }
  return false;
}

}  // namespace zelvane::mdns

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "mdns/interfaces.h"

namespace zelvane::mdns {
namespace {

bool to_ip(const sockaddr* sa, IpAddress& out) {
  if (!sa) return false;
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    out.is_v6 = false;
    out.bytes = {};
    std::memcpy(out.bytes.data(), &in->sin_addr, 4);
    return true;
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    out.is_v6 = true;
    std::memcpy(out.bytes.data(), &in6->sin6_addr, 16);
    return true;
  }
  return false;
}

}  // namespace

Result<std::vector<InterfaceAddress>> list_interfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    const int code = errno;
    return std::unexpected(Error::io(IoKind::other, code, std::strerror(code)));
  }
  std::vector<InterfaceAddress> out;
  for (const ifaddrs* it = list; it; it = it->ifa_next) {
    InterfaceAddress entry;
    if (!to_ip(it->ifa_addr, entry.address)) continue;
    if (!to_ip(it->ifa_netmask, entry.netmask) || entry.netmask.is_v6 != entry.address.is_v6) {
      entry.netmask = IpAddress{};
      entry.netmask.is_v6 = entry.address.is_v6;
    }
    entry.name = it->ifa_name ? it->ifa_name : "";
    entry.index = if_nametoindex(it->ifa_name);
    entry.up = (it->ifa_flags & IFF_UP) && (it->ifa_flags & IFF_RUNNING);
    entry.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
    entry.multicast = (it->ifa_flags & IFF_MULTICAST) != 0;
    out.push_back(std::move(entry));
  }
  freeifaddrs(list);
  return out;
}

}  // namespace zelvane::mdns

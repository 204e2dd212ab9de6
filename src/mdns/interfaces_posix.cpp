#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "mdns/interfaces.h"
#include "net/sockaddr_forms.h"

namespace zelvane::mdns {

Result<std::vector<InterfaceAddress>> list_interfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    const int code = errno;
    return std::unexpected(Error::io(IoKind::other, code, std::strerror(code)));
  }
  std::vector<InterfaceAddress> out;
  for (const ifaddrs* it = list; it; it = it->ifa_next) {
    const auto address = native_socket::ip_from_sockaddr(it->ifa_addr);
    if (!address) continue;
    InterfaceAddress entry;
    entry.address = *address;
    const auto mask = native_socket::ip_from_sockaddr(it->ifa_netmask);
    if (mask && mask->is_v6 == address->is_v6) {
      entry.netmask = *mask;
    } else {
      entry.netmask.is_v6 = address->is_v6;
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

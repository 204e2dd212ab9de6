// GetAdaptersAddresses into the portable interface list: one entry per unicast address.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include "mdns/interfaces.h"
#include "win/common/wide.h"
#include "win/common/win_error.h"

namespace zelvane::mdns {

Result<std::vector<InterfaceAddress>> list_interfaces() {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<std::uint8_t> buffer;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // The list can grow between the size query and the call; a few rounds settle it.
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                              reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (rc == ERROR_NO_DATA) return std::vector<InterfaceAddress>{};
  if (rc != ERROR_SUCCESS) {
    return std::unexpected(win::hresult_error(
        "Could not list the network interfaces", static_cast<long>(win::hresult_from_win32(rc))));
  }
  std::vector<InterfaceAddress> out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    const std::string name = a->FriendlyName ? win::utf8_from_wide(a->FriendlyName, 256) : "";
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa) continue;
      InterfaceAddress entry;
      entry.name = name;
      entry.up = a->OperStatus == IfOperStatusUp;
      entry.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
      entry.multicast = (a->Flags & IP_ADAPTER_NO_MULTICAST) == 0;
      const unsigned prefix = u->OnLinkPrefixLength;
      if (sa->sa_family == AF_INET) {
        entry.index = a->IfIndex;
        entry.address.is_v6 = false;
        std::memcpy(entry.address.bytes.data(),
                    &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
        entry.netmask.is_v6 = false;
        for (unsigned bit = 0; bit < prefix && bit < 32; ++bit) {
          entry.netmask.bytes[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        }
      } else if (sa->sa_family == AF_INET6) {
        entry.index = a->Ipv6IfIndex;
        entry.address.is_v6 = true;
        std::memcpy(entry.address.bytes.data(),
                    &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, 16);
        entry.netmask.is_v6 = true;
        for (unsigned bit = 0; bit < prefix && bit < 128; ++bit) {
          entry.netmask.bytes[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        }
      } else {
        continue;
      }
      out.push_back(std::move(entry));
    }
  }
  return out;
}

}  // namespace zelvane::mdns

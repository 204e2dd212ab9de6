// GetAdaptersAddresses into the portable interface list: one entry per unicast address.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

#include "mdns/interfaces.h"
#include "net/sockaddr_forms.h"
#include "win/common/wide.h"
#include "win/common/win_error.h"

namespace zelvane::mdns {
namespace {

// Windows gives the on-link prefix length where getifaddrs gives a mask.
IpAddress prefix_mask(unsigned prefix, bool v6) {
  IpAddress mask;
  mask.is_v6 = v6;
  for (unsigned bit = 0; bit < prefix && bit < (v6 ? 128u : 32u); ++bit) {
    mask.bytes[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
  }
  return mask;
}

}  // namespace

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
      const auto address = native_socket::ip_from_sockaddr(u->Address.lpSockaddr);
      if (!address) continue;
      InterfaceAddress entry;
      entry.name = name;
      entry.index = address->is_v6 ? a->Ipv6IfIndex : a->IfIndex;
      entry.up = a->OperStatus == IfOperStatusUp;
      entry.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
      entry.multicast = (a->Flags & IP_ADAPTER_NO_MULTICAST) == 0;
      entry.address = *address;
      entry.netmask = prefix_mask(u->OnLinkPrefixLength, address->is_v6);
      out.push_back(std::move(entry));
    }
  }
  return out;
}

}  // namespace zelvane::mdns

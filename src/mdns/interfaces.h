// The host's network interfaces, one entry per address, as getifaddrs or GetAdaptersAddresses
// report them. Defined per platform in interfaces_posix.cpp / interfaces_win.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/address.h"
#include "util/error.h"

namespace zelvane::mdns {

struct InterfaceAddress {
  std::string name;
  std::uint32_t index = 0;  // 0 when the system gives none
  bool up = false;
  bool loopback = false;
  bool multicast = false;
  IpAddress address;
  IpAddress netmask;  // same family as address; all zero when unknown
  bool operator==(const InterfaceAddress&) const = default;
};

Result<std::vector<InterfaceAddress>> list_interfaces();

// Whether a packet from `source` can have come from a neighbour on one of these links: an IPv4
// address inside an interface's subnet, or an IPv6 link-local or on-prefix address. mDNS is
// link-local, so anything else is someone off the link aiming at port 5353.
bool is_on_link(const IpAddress& source, const std::vector<InterfaceAddress>& interfaces);

// Interfaces that get a multicast membership: up, multicast-capable and not loopback.
bool is_mdns_capable(const InterfaceAddress& entry);

}  // namespace zelvane::mdns

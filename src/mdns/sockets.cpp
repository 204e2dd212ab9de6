// The engine's socket calls as both systems spell them; what they spell differently sits in
// sockets_posix.cpp and sockets_win.cpp.
#include "mdns/sockets.h"

#include <cstring>

#include "mdns/sockets_system.h"
#include "net/sockaddr_forms.h"

namespace zelvane::mdns::sys {
namespace {

using native_socket::set_native_option;

// bind, connect and sendto take the address the two systems build alike.
struct NativeAddress {
  explicit NativeAddress(const SocketAddress& address)
      : len(static_cast<SockLen>(native_socket::to_sockaddr(address, storage))) {}
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr_storage storage;
  SockLen len;
};

SocketAddress wildcard(bool v6, std::uint16_t port) {
  IpAddress any;
  any.is_v6 = v6;
  return {any, port, 0};
}

// Closes `h` and gives back the error its set-up failed with, read before the close can change it.
Error close_after(Handle h, const char* what) {
  Error e = last_error(what);
  close(h);
  return e;
}

}  // namespace

Error last_error(const char* what) {
  const int code = native_socket::last_error_code();
  return Error(what, Error::io(IoKind::other, code, error_text(code)));
}

Result<Handle> open_multicast(bool v6, std::uint16_t port) {
  const Handle h = open_datagram(v6 ? AF_INET6 : AF_INET);
  if (h == kNoHandle) return std::unexpected(last_error("Could not create the mDNS socket"));
  const NativeSocket s = sock(h);
  const int on = 1;
  const int ttl = 255;
  bool ok = share_port(s) && set_nonblocking(s);
  if (v6) {
    ok = ok && set_native_option(s, IPPROTO_IPV6, IPV6_V6ONLY, on) &&
         set_native_option(s, IPPROTO_IPV6, kIpv6ArrivalInfo, on) &&
         set_native_option(s, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, ttl) &&
         set_native_option(s, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, on);
  } else {
    const MulticastValue4 ttl4 = 255, loop4 = 1;
    ok = ok && set_native_option(s, IPPROTO_IP, IP_PKTINFO, on) &&
         set_native_option(s, IPPROTO_IP, IP_MULTICAST_TTL, ttl4) &&
         set_native_option(s, IPPROTO_IP, IP_MULTICAST_LOOP, loop4);
  }
  const NativeAddress any(wildcard(v6, port));
  ok = ok && ::bind(s, any.get(), any.len) == 0;
  if (!ok) return std::unexpected(close_after(h, "Could not set up the mDNS socket"));
  return h;
}

static Status membership(Handle h, bool v6, const InterfaceAddress& iface, bool join) {
  bool ok;
  if (v6) {
    ipv6_mreq m{};
    std::memcpy(&m.ipv6mr_multiaddr, kGroup6.bytes.data(), 16);
    m.ipv6mr_interface = iface.index;
    ok = set_native_option(sock(h), IPPROTO_IPV6, join ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP, m);
  } else {
    ok = set_membership4(sock(h), iface, join);
  }
  if (!ok) return std::unexpected(last_error("Could not change the mDNS group membership"));
  return {};
}

Status join_group(Handle h, bool v6, const InterfaceAddress& iface) {
  return membership(h, v6, iface, true);
}
Status leave_group(Handle h, bool v6, const InterfaceAddress& iface) {
  return membership(h, v6, iface, false);
}

Status send_group(Handle h, bool v6, const InterfaceAddress& iface, std::uint16_t port,
                  std::span<const std::uint8_t> bytes) {
  const unsigned index = iface.index;
  const bool chosen = v6 ? set_native_option(sock(h), IPPROTO_IPV6, IPV6_MULTICAST_IF, index)
                         : set_multicast_interface4(sock(h), iface);
  if (!chosen) return std::unexpected(last_error("Could not choose the mDNS interface"));
  const NativeAddress to(v6 ? SocketAddress{kGroup6, port, iface.index}
                            : SocketAddress{kGroup4, port, 0});
  // Winsock takes the length as an int; an mDNS packet is far below its limit.
  if (::sendto(sock(h), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
               to.get(), to.len) < 0) {
    return std::unexpected(last_error("Could not send an mDNS query"));
  }
  return {};
}

Result<Handle> open_wake() {
  const Handle h = open_datagram(AF_INET);
  if (h == kNoHandle) return std::unexpected(last_error("Could not create the wake socket"));
  NativeAddress self(SocketAddress{IpAddress::v4(127, 0, 0, 1), 0, 0});
  auto* name = reinterpret_cast<sockaddr*>(&self.storage);
  if (::bind(sock(h), name, self.len) != 0 || ::getsockname(sock(h), name, &self.len) != 0 ||
      ::connect(sock(h), name, self.len) != 0 || !set_nonblocking(sock(h))) {
    return std::unexpected(close_after(h, "Could not set up the wake socket"));
  }
  return h;
}

void wake(Handle h) {
  const char byte = 0;
  (void)::send(sock(h), &byte, 1, 0);
}

std::optional<Datagram> receive(Handle h) {
  Datagram d;
  d.bytes.resize(9000);
  sockaddr_storage from{};
  const auto n = receive_datagram(sock(h), d.bytes, from, d.interface_index);
  if (!n) return std::nullopt;
  d.bytes.resize(*n);
  if (from.ss_family == AF_INET || from.ss_family == AF_INET6) {
    const SocketAddress source = native_socket::from_sockaddr(from);
    d.source = source.ip;
    d.source_port = source.port;
    d.source_scope = source.scope_id;
  }
  return d;
}

std::optional<std::uint32_t> packet_info_index(int level, int type, const unsigned char* data) {
  if (level == IPPROTO_IP && type == IP_PKTINFO) {
    in_pktinfo info;
    std::memcpy(&info, data, sizeof info);
    return static_cast<std::uint32_t>(info.ipi_ifindex);
  }
  if (level == IPPROTO_IPV6 && type == IPV6_PKTINFO) {
    in6_pktinfo info;
    std::memcpy(&info, data, sizeof info);
    return static_cast<std::uint32_t>(info.ipi6_ifindex);
  }
  return std::nullopt;
}

}  // namespace zelvane::mdns::sys

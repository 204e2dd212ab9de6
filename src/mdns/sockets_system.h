// What the engine's socket calls (sockets.cpp) need from the system they run on: the few calls
// and option values in which BSD sockets (sockets_posix.cpp) and Winsock (sockets_win.cpp) differ.
// Not for use outside src/mdns.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "mdns/sockets.h"
#include "net/native_socket.h"

namespace zelvane::mdns::sys {

using native_socket::NativeSocket;
using native_socket::SockLen;

inline NativeSocket sock(Handle h) { return static_cast<NativeSocket>(h); }

// The mDNS groups, 224.0.0.251 and ff02::fb.
inline constexpr IpAddress kGroup4{false, {224, 0, 0, 251}};
inline constexpr IpAddress kGroup6{true, {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfb}};

inline in_addr v4_addr(const IpAddress& ip) {
  in_addr a{};
  std::memcpy(&a, ip.bytes.data(), 4);
  return a;
}

#ifdef _WIN32
// Winsock reports the arrival interface of IPv6 datagrams once IPV6_PKTINFO is on.
inline constexpr int kIpv6ArrivalInfo = IPV6_PKTINFO;
// IP_MULTICAST_TTL and IP_MULTICAST_LOOP take a DWORD on Winsock...
using MulticastValue4 = DWORD;
#else
inline constexpr int kIpv6ArrivalInfo = IPV6_RECVPKTINFO;
// ...and a single byte on the BSD systems (Linux takes either).
using MulticastValue4 = unsigned char;
#endif

// The failing call's context over the system's code and text, the form every error here takes.
Error last_error(const char* what);
// The system's text for a socket error code.
std::string error_text(int code);

// A new UDP socket of `family`; kNoHandle on failure, its code left for last_error.
Handle open_datagram(int family);
// Non-blocking mode on (fcntl, ioctlsocket); false on failure.
bool set_nonblocking(NativeSocket s);
// Address reuse on port 5353, which another responder may hold.
bool share_port(NativeSocket s);
// Joins (or leaves) the IPv4 group 224.0.0.251 on `iface`: ip_mreqn by index on Linux, ip_mreq by
// address on Winsock.
bool set_membership4(NativeSocket s, const InterfaceAddress& iface, bool join);
// IP_MULTICAST_IF for `iface`, in the same forms.
bool set_multicast_interface4(NativeSocket s, const InterfaceAddress& iface);
// One datagram into `buffer`: its length, or nullopt when none waits (or the read failed). `from`
// gets the sender, `interface_index` the arrival interface when the system reports it.
std::optional<std::size_t> receive_datagram(NativeSocket s, std::span<std::uint8_t> buffer,
                                            sockaddr_storage& from, std::uint32_t& interface_index);
// The arrival interface in a control message, when it is IPv4 or IPv6 packet info.
std::optional<std::uint32_t> packet_info_index(int level, int type, const unsigned char* data);

}  // namespace zelvane::mdns::sys

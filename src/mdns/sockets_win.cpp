// Winsock's versions of the engine's socket calls. Differences from the BSD side: WSAStartup,
// WSARecvMsg (reached through WSAIoctl) for the arrival interface, ioctlsocket for non-blocking
// mode, and SO_REUSEADDR being what lets us share 5353 with Windows' own mDNS responder.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include <cstring>
#include <mutex>

#include "mdns/sockets.h"
#include "win/common/win_error.h"

namespace zelvane::mdns::sys {
namespace {

const std::uint8_t kGroup6[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfb};
constexpr u_long kGroup4 = 0xE00000FB;  // 224.0.0.251

Error last_error(const char* what) {
  const int code = WSAGetLastError();
  return Error(what, Error::io(IoKind::other, code,
                               win::hresult_message(static_cast<long>(win::hresult_from_win32(
                                   static_cast<std::uint32_t>(code))))));
}

template <class T>
bool set_opt(SOCKET s, int level, int name, const T& value) {
  return setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

IN_ADDR v4_addr(const IpAddress& ip) {
  IN_ADDR a{};
  std::memcpy(&a, ip.bytes.data(), 4);
  return a;
}

LPFN_WSARECVMSG recvmsg_fn(SOCKET s) {
  LPFN_WSARECVMSG fn = nullptr;
  GUID guid = WSAID_WSARECVMSG;
  DWORD bytes = 0;
  if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &guid, sizeof guid, &fn, sizeof fn, &bytes,
               nullptr, nullptr) != 0) {
    return nullptr;
  }
  return fn;
}

SOCKET sock(Handle h) { return static_cast<SOCKET>(h); }

}  // namespace

Status startup() {
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] {
    WSADATA data;
    result = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (result != 0) {
    return std::unexpected(
        win::hresult_error("Could not start Windows Sockets",
                           static_cast<long>(win::hresult_from_win32(static_cast<std::uint32_t>(result)))));
  }
  return {};
}

Result<Handle> open_multicast(bool v6, std::uint16_t port) {
  SOCKET s = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return std::unexpected(last_error("Could not create the mDNS socket"));
  const DWORD on = 1;
  const DWORD ttl = 255;
  u_long nonblocking = 1;
  bool ok = set_opt(s, SOL_SOCKET, SO_REUSEADDR, on) && ioctlsocket(s, FIONBIO, &nonblocking) == 0;
  if (v6) {
    ok = ok && set_opt(s, IPPROTO_IPV6, IPV6_V6ONLY, on) &&
         set_opt(s, IPPROTO_IPV6, IPV6_PKTINFO, on) &&
         set_opt(s, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, ttl) &&
         set_opt(s, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, on);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    ok = ok && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  } else {
    ok = ok && set_opt(s, IPPROTO_IP, IP_PKTINFO, on) &&
         set_opt(s, IPPROTO_IP, IP_MULTICAST_TTL, ttl) &&
         set_opt(s, IPPROTO_IP, IP_MULTICAST_LOOP, on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ok = ok && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  if (!ok) {
    Error e = last_error("Could not set up the mDNS socket");
    closesocket(s);
    return std::unexpected(e);
  }
  return static_cast<Handle>(s);
}

static Status membership(Handle h, bool v6, const InterfaceAddress& iface, bool join) {
  bool ok;
  if (v6) {
    IPV6_MREQ m{};
    std::memcpy(&m.ipv6mr_multiaddr, kGroup6, 16);
    m.ipv6mr_interface = iface.index;
    ok = set_opt(sock(h), IPPROTO_IPV6, join ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP, m);
  } else {
    ip_mreq m{};
    m.imr_multiaddr.s_addr = htonl(kGroup4);
    m.imr_interface = v4_addr(iface.address);
    ok = set_opt(sock(h), IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, m);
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
  int sent;
  if (v6) {
    const DWORD index = iface.index;
    if (!set_opt(sock(h), IPPROTO_IPV6, IPV6_MULTICAST_IF, index)) {
      return std::unexpected(last_error("Could not choose the mDNS interface"));
    }
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    std::memcpy(&to.sin6_addr, kGroup6, 16);
    to.sin6_scope_id = iface.index;
    sent = sendto(sock(h), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                  0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  } else {
    const IN_ADDR a = v4_addr(iface.address);
    if (!set_opt(sock(h), IPPROTO_IP, IP_MULTICAST_IF, a)) {
      return std::unexpected(last_error("Could not choose the mDNS interface"));
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(kGroup4);
    sent = sendto(sock(h), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                  0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  if (sent == SOCKET_ERROR) return std::unexpected(last_error("Could not send an mDNS query"));
  return {};
}

Result<Handle> open_wake() {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return std::unexpected(last_error("Could not create the wake socket"));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  u_long nonblocking = 1;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ioctlsocket(s, FIONBIO, &nonblocking) != 0) {
    Error e = last_error("Could not set up the wake socket");
    closesocket(s);
    return std::unexpected(e);
  }
  return static_cast<Handle>(s);
}

void wake(Handle h) {
  const char byte = 0;
  (void)::send(sock(h), &byte, 1, 0);
}

Result<std::vector<std::size_t>> wait_readable(std::span<const Handle> handles,
                                               std::chrono::milliseconds timeout) {
  fd_set set;
  FD_ZERO(&set);
  for (Handle h : handles) FD_SET(sock(h), &set);
  timeval tv{static_cast<long>(timeout.count() / 1000), static_cast<long>((timeout.count() % 1000) * 1000)};
  const int n = select(0, &set, nullptr, nullptr, &tv);
  std::vector<std::size_t> ready;
  if (n == SOCKET_ERROR) return std::unexpected(last_error("Waiting for mDNS packets failed"));
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (FD_ISSET(sock(handles[i]), &set)) ready.push_back(i);
  }
  return ready;
}

std::optional<Datagram> receive(Handle h) {
  Datagram d;
  d.bytes.resize(9000);
  sockaddr_storage from{};
  alignas(WSACMSGHDR) char control[256];
  static LPFN_WSARECVMSG fn = recvmsg_fn(sock(h));
  int n;
  if (fn) {
    WSABUF buf{static_cast<ULONG>(d.bytes.size()), reinterpret_cast<char*>(d.bytes.data())};
    WSAMSG msg{};
    msg.name = reinterpret_cast<sockaddr*>(&from);
    msg.namelen = sizeof from;
    msg.lpBuffers = &buf;
    msg.dwBufferCount = 1;
    msg.Control = {sizeof control, control};
    DWORD got = 0;
    if (fn(sock(h), &msg, &got, nullptr, nullptr) != 0) {
      // A datagram larger than the buffer still arrives, cut; anything else means none waits.
      if (WSAGetLastError() != WSAEMSGSIZE) return std::nullopt;
    }
    n = static_cast<int>(got);
    for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg); c; c = WSA_CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        IN_PKTINFO info;
        std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
        d.interface_index = info.ipi_ifindex;
      } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
        IN6_PKTINFO info;
        std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
        d.interface_index = info.ipi6_ifindex;
      }
    }
  } else {
    int len = sizeof from;
    n = recvfrom(sock(h), reinterpret_cast<char*>(d.bytes.data()), static_cast<int>(d.bytes.size()),
                 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n == SOCKET_ERROR) return std::nullopt;
  }
  d.bytes.resize(static_cast<std::size_t>(n));
  if (from.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&from);
    d.source.is_v6 = false;
    std::memcpy(d.source.bytes.data(), &in->sin_addr, 4);
    d.source_port = ntohs(in->sin_port);
  } else if (from.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&from);
    d.source.is_v6 = true;
    std::memcpy(d.source.bytes.data(), &in6->sin6_addr, 16);
    d.source_port = ntohs(in6->sin6_port);
    d.source_scope = in6->sin6_scope_id;
  }
  return d;
}

void close(Handle h) {
  if (h != kNoHandle) closesocket(sock(h));
}

}  // namespace zelvane::mdns::sys

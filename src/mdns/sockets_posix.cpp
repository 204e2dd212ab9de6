#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mdns/sockets.h"

namespace zelvane::mdns::sys {
namespace {

const std::uint8_t kGroup6[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfb};
constexpr std::uint32_t kGroup4 = 0xE00000FB;  // 224.0.0.251

Error last_error(const char* what) {
  const int code = errno;
  return Error(what, Error::io(IoKind::other, code, std::strerror(code)));
}

template <class T>
bool set_opt(int fd, int level, int name, const T& value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

in_addr v4_addr(const IpAddress& ip) {
  in_addr a{};
  std::memcpy(&a, ip.bytes.data(), 4);
  return a;
}

}  // namespace

Status startup() { return {}; }

Result<Handle> open_multicast(bool v6, std::uint16_t port) {
  const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(last_error("Could not create the mDNS socket"));
  const int on = 1;
  const int ttl = 255;
  bool ok = set_opt(fd, SOL_SOCKET, SO_REUSEADDR, on);
#ifdef SO_REUSEPORT
  set_opt(fd, SOL_SOCKET, SO_REUSEPORT, on);  // lets another responder share the port too
#endif
  if (v6) {
    ok = ok && set_opt(fd, IPPROTO_IPV6, IPV6_V6ONLY, on) &&
         set_opt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, on) &&
         set_opt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, ttl) &&
         set_opt(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, on);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    ok = ok && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  } else {
    const unsigned char ttl8 = 255, loop8 = 1;
    ok = ok && set_opt(fd, IPPROTO_IP, IP_PKTINFO, on) &&
         set_opt(fd, IPPROTO_IP, IP_MULTICAST_TTL, ttl8) &&
         set_opt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, loop8);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ok = ok && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  if (!ok) {
    Error e = last_error("Could not set up the mDNS socket");
    ::close(fd);
    return std::unexpected(e);
  }
  return fd;
}

static Status membership(Handle h, bool v6, const InterfaceAddress& iface, bool join) {
  const int fd = static_cast<int>(h);
  bool ok;
  if (v6) {
    ipv6_mreq m{};
    std::memcpy(&m.ipv6mr_multiaddr, kGroup6, 16);
    m.ipv6mr_interface = iface.index;
    ok = set_opt(fd, IPPROTO_IPV6, join ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP, m);
  } else {
    ip_mreqn m{};
    m.imr_multiaddr.s_addr = htonl(kGroup4);
    m.imr_address = v4_addr(iface.address);
    m.imr_ifindex = static_cast<int>(iface.index);
    ok = set_opt(fd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, m);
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
  const int fd = static_cast<int>(h);
  ssize_t sent;
  if (v6) {
    const unsigned index = iface.index;
    if (!set_opt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, index)) {
      return std::unexpected(last_error("Could not choose the mDNS interface"));
    }
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    std::memcpy(&to.sin6_addr, kGroup6, 16);
    to.sin6_scope_id = iface.index;
    sent = sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  } else {
    ip_mreqn m{};
    m.imr_address = v4_addr(iface.address);
    m.imr_ifindex = static_cast<int>(iface.index);
    if (!set_opt(fd, IPPROTO_IP, IP_MULTICAST_IF, m)) {
      return std::unexpected(last_error("Could not choose the mDNS interface"));
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(kGroup4);
    sent = sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  if (sent < 0) return std::unexpected(last_error("Could not send an mDNS query"));
  return {};
}

Result<Handle> open_wake() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(last_error("Could not create the wake socket"));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    Error e = last_error("Could not set up the wake socket");
    ::close(fd);
    return std::unexpected(e);
  }
  return fd;
}

void wake(Handle h) {
  const char byte = 0;
  (void)::send(static_cast<int>(h), &byte, 1, 0);
}

Result<std::vector<std::size_t>> wait_readable(std::span<const Handle> handles,
                                               std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  for (Handle h : handles) fds.push_back({static_cast<int>(h), POLLIN, 0});
  const int n = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
  std::vector<std::size_t> ready;
  if (n < 0) {
    if (errno == EINTR) return ready;
    return std::unexpected(last_error("Waiting for mDNS packets failed"));
  }
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents & (POLLIN | POLLERR)) ready.push_back(i);
  }
  return ready;
}

std::optional<Datagram> receive(Handle h) {
  Datagram d;
  d.bytes.resize(9000);
  sockaddr_storage from{};
  alignas(cmsghdr) char control[256];
  iovec iov{d.bytes.data(), d.bytes.size()};
  msghdr msg{};
  msg.msg_name = &from;
  msg.msg_namelen = sizeof from;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(static_cast<int>(h), &msg, 0);
  if (n < 0) return std::nullopt;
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
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      d.interface_index = static_cast<std::uint32_t>(info.ipi_ifindex);
    } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
      in6_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      d.interface_index = info.ipi6_ifindex;
    }
  }
  return d;
}

void close(Handle h) {
  if (h != kNoHandle) ::close(static_cast<int>(h));
}

}  // namespace zelvane::mdns::sys

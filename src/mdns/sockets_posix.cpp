// The BSD side of the engine's socket calls: the calls sockets.cpp leaves to each system.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mdns/sockets.h"
#include "mdns/sockets_system.h"

namespace zelvane::mdns::sys {
std::string error_text(int code) { return std::strerror(code); }

Status startup() { return {}; }

Handle open_datagram(int family) {
  const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  return fd < 0 ? kNoHandle : fd;
}

bool set_nonblocking(NativeSocket s) {
  const int flags = ::fcntl(s, F_GETFL);
  return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool share_port(NativeSocket s) {
  const int on = 1;
  const bool ok = native_socket::set_native_option(s, SOL_SOCKET, SO_REUSEADDR, on);
#ifdef SO_REUSEPORT
  // Lets another responder share the port too; where it is refused, SO_REUSEADDR still holds.
  native_socket::set_native_option(s, SOL_SOCKET, SO_REUSEPORT, on);
#endif
  return ok;
}

bool set_membership4(NativeSocket s, const InterfaceAddress& iface, bool join) {
  ip_mreqn m{};
  m.imr_multiaddr = v4_addr(kGroup4);
  m.imr_address = v4_addr(iface.address);
  m.imr_ifindex = static_cast<int>(iface.index);
  return native_socket::set_native_option(s, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, m);
}

bool set_multicast_interface4(NativeSocket s, const InterfaceAddress& iface) {
  ip_mreqn m{};
  m.imr_address = v4_addr(iface.address);
  m.imr_ifindex = static_cast<int>(iface.index);
  return native_socket::set_native_option(s, IPPROTO_IP, IP_MULTICAST_IF, m);
}

Result<std::vector<std::size_t>> wait_readable(std::span<const Handle> handles,
                                               std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  for (Handle h : handles) fds.push_back({sock(h), POLLIN, 0});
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

std::optional<std::size_t> receive_datagram(NativeSocket s, std::span<std::uint8_t> buffer,
                                            sockaddr_storage& from, std::uint32_t& interface_index) {
  alignas(cmsghdr) char control[256];
  iovec iov{buffer.data(), buffer.size()};
  msghdr msg{};
  msg.msg_name = &from;
  msg.msg_namelen = sizeof from;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(s, &msg, 0);
  if (n < 0) return std::nullopt;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    const auto index = packet_info_index(c->cmsg_level, c->cmsg_type, CMSG_DATA(c));
    if (index) interface_index = *index;
  }
  return static_cast<std::size_t>(n);
}

void close(Handle h) {
  if (h != kNoHandle) ::close(sock(h));
}

}  // namespace zelvane::mdns::sys

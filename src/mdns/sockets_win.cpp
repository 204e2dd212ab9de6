// Winsock's side of the engine's socket calls: the calls sockets.cpp leaves to each system.
// Differences from the BSD side: WSAStartup, WSARecvMsg (reached through WSAIoctl) for the arrival
// interface, ioctlsocket for non-blocking mode, and SO_REUSEADDR being what lets us share 5353
// with Windows' own mDNS responder.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include "mdns/sockets.h"
#include "mdns/sockets_system.h"
#include "net/socket.h"
#include "win/common/win_error.h"

namespace zelvane::mdns::sys {
namespace {

long hresult_of(int code) {
  return static_cast<long>(win::hresult_from_win32(static_cast<std::uint32_t>(code)));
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

}  // namespace

std::string error_text(int code) { return win::hresult_message(hresult_of(code)); }

Status startup() {
  if (auto started = start_socket_subsystem(); !started) {
    const long hr = hresult_of(started.error().os_code());
    return std::unexpected(win::hresult_error("Could not start Windows Sockets", hr));
  }
  return {};
}

Handle open_datagram(int family) {
  const SOCKET s = ::socket(family, SOCK_DGRAM, IPPROTO_UDP);
  return s == INVALID_SOCKET ? kNoHandle : static_cast<Handle>(s);
}

bool set_nonblocking(NativeSocket s) {
  u_long nonblocking = 1;
  return ::ioctlsocket(s, FIONBIO, &nonblocking) == 0;
}

bool share_port(NativeSocket s) {
  const DWORD on = 1;
  return native_socket::set_native_option(s, SOL_SOCKET, SO_REUSEADDR, on);
}

bool set_membership4(NativeSocket s, const InterfaceAddress& iface, bool join) {
  ip_mreq m{};
  m.imr_multiaddr = v4_addr(kGroup4);
  m.imr_interface = v4_addr(iface.address);
  return native_socket::set_native_option(s, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, m);
}

bool set_multicast_interface4(NativeSocket s, const InterfaceAddress& iface) {
  return native_socket::set_native_option(s, IPPROTO_IP, IP_MULTICAST_IF, v4_addr(iface.address));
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

std::optional<std::size_t> receive_datagram(NativeSocket s, std::span<std::uint8_t> buffer,
                                            sockaddr_storage& from, std::uint32_t& interface_index) {
  static LPFN_WSARECVMSG fn = recvmsg_fn(s);
  if (!fn) {
    int len = sizeof from;
    const int n = recvfrom(s, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                           reinterpret_cast<sockaddr*>(&from), &len);
    if (n == SOCKET_ERROR) return std::nullopt;
    return static_cast<std::size_t>(n);
  }
  alignas(WSACMSGHDR) char control[256];
  WSABUF buf{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
  WSAMSG msg{};
  msg.name = reinterpret_cast<sockaddr*>(&from);
  msg.namelen = sizeof from;
  msg.lpBuffers = &buf;
  msg.dwBufferCount = 1;
  msg.Control = {sizeof control, control};
  DWORD got = 0;
  if (fn(s, &msg, &got, nullptr, nullptr) != 0) {
    // A datagram larger than the buffer still arrives, cut; anything else means none waits.
    if (WSAGetLastError() != WSAEMSGSIZE) return std::nullopt;
  }
  for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg); c; c = WSA_CMSG_NXTHDR(&msg, c)) {
    const auto index = packet_info_index(c->cmsg_level, c->cmsg_type, WSA_CMSG_DATA(c));
    if (index) interface_index = *index;
  }
  return static_cast<std::size_t>(got);
}

void close(Handle h) {
  if (h != kNoHandle) closesocket(sock(h));
}

}  // namespace zelvane::mdns::sys

// SocketAddress <-> sockaddr_storage: the two systems use the same structures under different
// headers. For src/net and src/mdns's socket layer; not for use elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "net/address.h"
#include "net/native_socket.h"

namespace zelvane::native_socket {

inline int to_sockaddr(const SocketAddress& address, sockaddr_storage& storage) {
  std::memset(&storage, 0, sizeof storage);
  if (address.is_v6()) {
    auto* sa = reinterpret_cast<sockaddr_in6*>(&storage);
    sa->sin6_family = AF_INET6;
    sa->sin6_port = htons(address.port);
    std::memcpy(&sa->sin6_addr, address.ip.bytes.data(), 16);
    sa->sin6_scope_id = address.scope_id;
    return sizeof(sockaddr_in6);
  }
  auto* sa = reinterpret_cast<sockaddr_in*>(&storage);
  sa->sin_family = AF_INET;
  sa->sin_port = htons(address.port);
  std::memcpy(&sa->sin_addr, address.ip.bytes.data(), 4);
  return sizeof(sockaddr_in);
}

inline SocketAddress from_sockaddr(const sockaddr_storage& storage) {
  SocketAddress address;
  if (storage.ss_family == AF_INET6) {
    const auto* sa = reinterpret_cast<const sockaddr_in6*>(&storage);
    std::array<std::uint8_t, 16> bytes;
    std::memcpy(bytes.data(), &sa->sin6_addr, 16);
    address.ip = IpAddress::v6(bytes);
    address.port = ntohs(sa->sin6_port);
    address.scope_id = sa->sin6_scope_id;
  } else {
    const auto* sa = reinterpret_cast<const sockaddr_in*>(&storage);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&sa->sin_addr);
    address.ip = IpAddress::v4(b[0], b[1], b[2], b[3]);
    address.port = ntohs(sa->sin_port);
  }
  return address;
}

// The IP address of a sockaddr of either family, as the system's interface lists give them;
// nullopt for none or another family.
inline std::optional<IpAddress> ip_from_sockaddr(const sockaddr* sa) {
  if (!sa) return std::nullopt;
  if (sa->sa_family == AF_INET6) {
    std::array<std::uint8_t, 16> bytes;
    std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, 16);
    return IpAddress::v6(bytes);
  }
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&in->sin_addr);
    return IpAddress::v4(b[0], b[1], b[2], b[3]);
  }
  return std::nullopt;
}

}  // namespace zelvane::native_socket

// Socket addresses as plain data, with their usual text forms: "192.168.1.5:7000" and
// "[fe80::1%4]:7000". Parsing and formatting are our own so they behave the same natively and
// on Windows, and can be tested without a network.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace zelvane {

struct IpAddress {
  bool is_v6 = false;
  // IPv4 uses the first four bytes, in network order.
  std::array<std::uint8_t, 16> bytes{};

  static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  static IpAddress v6(const std::array<std::uint8_t, 16>& bytes);
  // RFC 5952 form for IPv6 (lower case, longest zero run compressed), dotted decimal for IPv4.
  std::string to_string() const;
  bool operator==(const IpAddress&) const = default;
};

// fe80::/10, the IPv6 link-local range: meaningful only with the interface (scope id) it is on.
bool is_link_local_v6(const IpAddress& ip);

struct SocketAddress {
  IpAddress ip;
  std::uint16_t port = 0;
  std::uint32_t scope_id = 0;  // IPv6 only; 0 when none

  bool is_v6() const { return ip.is_v6; }
  // "a.b.c.d:port" or "[v6]:port" / "[v6%scope]:port".
  std::string to_string() const;
  bool operator==(const SocketAddress&) const = default;
};

Result<IpAddress> parse_ip_address(std::string_view text);
// IPv4 "a.b.c.d:port", or IPv6 in brackets with an optional numeric "%scope": "[::1%2]:80".
Result<SocketAddress> parse_socket_address(std::string_view text);

}  // namespace zelvane

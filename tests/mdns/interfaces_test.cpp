/*
 * Checks which source addresses count as on-link for a made-up interface table, covering the
 * netmask match, a down interface, an unknown mask and IPv6 scope, then runs the real listing once
 * and asks just for success and named entries.
 */
#include "mdns/interfaces.h"

#include <gtest/gtest.h>

namespace zelvane::mdns {
namespace {

InterfaceAddress v4(IpAddress addr, IpAddress mask, bool up = true) {
  InterfaceAddress e;
  e.name = "eth0";
  e.index = 2;
  e.up = up;
  e.multicast = true;
  e.address = addr;
  e.netmask = mask;
  return e;
}

TEST(Interfaces, OnLinkSources) {
  // The table holds no IPv6 entry, so the link-local address has to be accepted without any
  // matching interface, while the global one is refused.
  const std::array<std::uint8_t, 16> ll{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
  const std::array<std::uint8_t, 16> global{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
  const std::vector<InterfaceAddress> ifs = {
      v4(IpAddress::v4(192, 168, 1, 5), IpAddress::v4(255, 255, 255, 0)),
      v4(IpAddress::v4(10, 1, 0, 5), IpAddress::v4(255, 255, 0, 0), /*up=*/false),
      v4(IpAddress::v4(172, 16, 0, 5), IpAddress::v4(0, 0, 0, 0)),  // mask unknown
  };
  struct Case {
    IpAddress source;
    bool on_link;
  } cases[] = {
      {IpAddress::v4(192, 168, 1, 200), true},
      {IpAddress::v4(192, 168, 2, 200), false},
      {IpAddress::v4(10, 1, 0, 9), false},  // that interface is down
      {IpAddress::v4(172, 16, 0, 9), false},
      {IpAddress::v6(ll), true},
      {IpAddress::v6(global), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_on_link(c.source, ifs), c.on_link) << c.source.to_string();
  }
}

TEST(Interfaces, ListsSomethingWithoutFailing) {
  auto list = list_interfaces();
  ASSERT_TRUE(list) << list.error().chain_text();
  // An empty list passes too, so the result does not depend on the machine's network.
  for (const auto& e : *list) EXPECT_FALSE(e.name.empty());
}

}  // namespace
}  // namespace zelvane::mdns

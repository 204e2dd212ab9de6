/*
 * Checks which addresses a session may connect to, by parsing each text and passing the result to
 * require_local_address. The rows sit on the edges of the accepted ranges: 172.16 to 172.31 pass
 * while 172.15 and 172.32 fail, and febf passes while fec0 fails. Port 0 is refused even on a
 * private address, and so is a private IPv4 address in mapped IPv6 form.
 */
#include "session/local_address.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

TEST(RequireLocalAddress, AcceptsPrivateLoopbackAndLinkLocalOnly) {
  struct Case {
    const char* address;
    bool accepted;
  };
  for (const Case& c : {
           Case{"172.16.0.1:7000", true},     Case{"172.31.255.255:7000", true},
           Case{"169.254.0.1:7000", true},    Case{"192.168.0.1:7000", true},
           Case{"127.0.0.1:7000", true},      Case{"10.0.0.1:7000", true},
           Case{"[::1]:7000", true},          Case{"[fe80::1]:7000", true},
           Case{"[febf::1]:7000", true},      Case{"[fc00::1]:7000", true},
           Case{"[fdff::1]:7000", true},      Case{"[fe80::1%7]:7000", true},
           Case{"10.0.0.1:0", false},         Case{"172.15.0.1:7000", false},
           Case{"172.32.0.1:7000", false},    Case{"169.253.1.1:7000", false},
           Case{"8.8.8.8:7000", false},       Case{"0.0.0.0:7000", false},
           Case{"224.0.0.251:5353", false},   Case{"[::ffff:192.168.1.2]:7000", false},
           Case{"[2001:db8::1]:7000", false}, Case{"[::]:7000", false},
           Case{"[ff02::1]:7000", false},     Case{"[fec0::1]:7000", false},
       }) {
    auto address = parse_socket_address(c.address);
    // Parsing must succeed in every row, so a refusal comes from the rule and not from the syntax.
    ASSERT_TRUE(address.has_value()) << c.address;
    auto result = require_local_address(*address);
    EXPECT_EQ(result.has_value(), c.accepted) << c.address;
    if (!result) {
      EXPECT_EQ(result.error().message(), "Use a local-network IP address and port");
    }
  }
}

}  // namespace
}  // namespace zelvane

#include "net/address.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

TEST(SocketAddressText, RoundTripsTheUsualForms) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  for (const Case& c : {
           Case{"192.168.1.5:7000", "192.168.1.5:7000"},
           Case{"127.0.0.1:1", "127.0.0.1:1"},
           Case{"[::1]:443", "[::1]:443"},
           Case{"[fe80::1%4]:7000", "[fe80::1%4]:7000"},
           Case{"[FE80:0:0:0:0:0:0:1]:9", "[fe80::1]:9"},
           Case{"[2001:db8:0:0:1:0:0:1]:80", "[2001:db8::1:0:0:1]:80"},
           Case{"[::ffff:192.168.1.2]:80", "[::ffff:c0a8:102]:80"},
           Case{"[1:2:3:4:5:6:7:8]:65535", "[1:2:3:4:5:6:7:8]:65535"},
       }) {
    auto parsed = parse_socket_address(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed->to_string(), c.canonical) << c.text;
  }
}

TEST(SocketAddressText, RefusesMalformedText) {
  for (const char* text : {"", "a", "192.168.1.5", "192.168.1.5:", "192.168.1.5:65536",
                           "192.168.1.256:1", "192.168.01.5:1", "1.2.3:4", "1.2.3.4.5:6",
                           "::1:80", "[::1]", "[::1]80", "[::1%]:80", "[::1%eth0]:80",
                           "[1:2:3:4:5:6:7:8:9]:1", "[1::2::3]:1", "[12345::]:1",
                           "192.168.1.5:+1", "192.168.1.5:-1", " 1.2.3.4:5"}) {
    EXPECT_FALSE(parse_socket_address(text).has_value()) << text;
  }
}

TEST(LinkLocalV6, IsExactlyFe80Slash10) {
  struct Case {
    const char* ip;
    bool link_local;
  };
  for (const Case& c : {Case{"fe80::1", true}, Case{"fe80::", true}, Case{"febf:ffff::1", true},
                        Case{"fe9a::5", true}, Case{"fec0::1", false}, Case{"fe7f::1", false},
                        Case{"ff02::fb", false}, Case{"fd00::1", false}, Case{"::1", false},
                        Case{"::ffff:169.254.1.1", false}, Case{"169.254.1.1", false},
                        Case{"254.128.0.1", false}}) {
    auto ip = parse_ip_address(c.ip);
    ASSERT_TRUE(ip.has_value()) << c.ip;
    EXPECT_EQ(is_link_local_v6(*ip), c.link_local) << c.ip;
  }
}

}  // namespace
}  // namespace zelvane

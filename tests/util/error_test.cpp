/*
 * Checks how an error and its nested causes are joined into one text, and what a connect failure
 * exposes about its address and cause.
 */
#include "util/error.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

TEST(Error, ChainTextJoinsCausesInOrder) {
  Error e("outer", Error("middle", Error("inner")));
  EXPECT_EQ(e.chain_text(), "outer: middle: inner");
  EXPECT_EQ(Error("alone").chain_text(), "alone");
}

TEST(Error, ConnectFailureShowsItsCauseTwice) {
  Error e = Error::connect_failure(
      "192.168.1.5:7000", Error::io(IoKind::timed_out, 0, "TCP connection timed out"));
  EXPECT_TRUE(e.is_connect_failure());
  EXPECT_EQ(e.connect_address(), "192.168.1.5:7000");
  // The outer message already includes the cause's text, and chain_text then appends the cause
  // itself.
  EXPECT_EQ(e.chain_text(),
            "TCP connection to 192.168.1.5:7000 failed: TCP connection timed out: "
            "TCP connection timed out");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->io_kind(), IoKind::timed_out);
}

}  // namespace
}  // namespace zelvane

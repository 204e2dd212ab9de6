/*
 * Checks that a channel delivers values in order across threads, ends once its last sender is
 * gone, and refuses sends after the receiver closes.
 */
#include "util/channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace zelvane {
namespace {

TEST(Channel, DeliversInOrderAndEndsWhenEverySenderIsGone) {
  auto [tx, rx] = make_channel<int>();
  std::thread producer([tx2 = tx] {
    for (int i = 0; i < 1000; ++i) tx2.send(i);
  });
  // The producer's copy is now the last sender; keeping this one would leave the final recv
  // waiting.
  tx.reset();
  for (int i = 0; i < 1000; ++i) {
    auto v = rx.recv();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, i);
  }
  producer.join();
  EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, SendAfterReceiverIsGoneFailsWithoutBlocking) {
  auto [tx, rx] = make_channel<std::string>();
  EXPECT_TRUE(tx.send("queued"));
  rx.close();
  EXPECT_FALSE(tx.send("dropped"));
}

}  // namespace
}  // namespace zelvane

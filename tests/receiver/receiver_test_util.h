// Small helpers shared by the GoogleTest programs that drive the test receiver.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "receiver/receiver_process.h"

namespace zelvane::testing {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The started receiver, or null after recording the failure in the current test.
inline std::unique_ptr<Receiver> start_receiver(const ReceiverOptions& options) {
  auto receiver = Receiver::start(options);
  EXPECT_TRUE(receiver.has_value()) << receiver.error().chain_text();
  return receiver ? std::move(*receiver) : nullptr;
}

// Sets `flag` after `delay` on a thread of its own; the returned thread joins on destruction.
inline std::jthread set_after(std::atomic<bool>& flag, std::chrono::milliseconds delay) {
  return std::jthread([&flag, delay] {
    std::this_thread::sleep_for(delay);
    flag = true;
  });
}

}  // namespace zelvane::testing

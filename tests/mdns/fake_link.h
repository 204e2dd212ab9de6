// A network for the engine that the test drives by hand: it delivers the packets it is given,
// keeps what the engine sends, and can hold the engine thread in its wait.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "mdns/link.h"

namespace zelvane::mdns::testing {

class FakeLink : public Link {
 public:
  bool recheck_interfaces() override { return false; }

  void send(std::span<const std::uint8_t> packet) override {
    std::lock_guard lock(mutex_);
    sent_.emplace_back(packet.begin(), packet.end());
  }

  Result<std::vector<ReceivedPacket>> wait(Millis timeout) override {
    std::unique_lock lock(mutex_);
    if (held_) {
      parked_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_; });
      parked_ = false;
    } else {
      changed_.wait_for(lock, timeout, [&] { return woken_ || !inbox_.empty(); });
    }
    woken_ = false;
    return std::exchange(inbox_, {});
  }

  void wake() override {
    std::lock_guard lock(mutex_);
    woken_ = true;
    changed_.notify_all();
  }

  void deliver(std::vector<std::uint8_t> bytes, PacketOrigin origin) {
    std::lock_guard lock(mutex_);
    inbox_.push_back({std::move(bytes), origin});
    changed_.notify_all();
  }

  // The engine thread stays in its next wait until release(); returns once it is there. The
  // engine must not be dropped while held: its thread could not end.
  void hold() {
    std::unique_lock lock(mutex_);
    held_ = true;
    woken_ = true;  // a wait under way ends, and the thread comes back to park
    changed_.notify_all();
    changed_.wait(lock, [&] { return parked_; });
  }

  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }

  std::vector<std::vector<std::uint8_t>> take_sent() {
    std::lock_guard lock(mutex_);
    return std::exchange(sent_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReceivedPacket> inbox_;
  std::vector<std::vector<std::uint8_t>> sent_;
  bool woken_ = false;
  bool held_ = false;
  bool parked_ = false;
};

}  // namespace zelvane::mdns::testing

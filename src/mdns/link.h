// The network as the engine thread sees it: the multicast group joined on the host's
// interfaces, and a wait that a call from any thread can cut short. create_engine(port) gives
// the engine the real sockets; a test gives it a fake and runs the engine without a network.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "mdns/core.h"
#include "mdns/engine.h"
#include "util/error.h"

namespace zelvane::mdns {

struct ReceivedPacket {
  std::vector<std::uint8_t> bytes;
  PacketOrigin origin;
};

class Link {
 public:
  virtual ~Link() = default;
  // Engine thread. Lists the interfaces again and joins the group on new ones; true when it
  // joined any.
  virtual bool recheck_interfaces() = 0;
  // Engine thread. Multicasts the packet on every joined interface; failures are dropped.
  virtual void send(std::span<const std::uint8_t> packet) = 0;
  // Engine thread. Waits at most `timeout` for packets or a wake(), then gives what arrived from
  // senders on the link: empty after a wake() or the timeout.
  virtual Result<std::vector<ReceivedPacket>> wait(Millis timeout) = 0;
  // Any thread, also after the engine thread has ended: ends the current or next wait.
  virtual void wake() = 0;
};

// The engine over `link`, which the engine and its thread share.
Result<std::shared_ptr<Engine>> create_engine(std::shared_ptr<Link> link);

}  // namespace zelvane::mdns

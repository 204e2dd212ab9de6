// The mDNS browser as the rest of the program sees it: an engine with its own thread that
// browses service types and reports each as a stream of events. Discovery holds it through this
// interface so its own tests can hand it a fake.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "mdns/browse_event.h"
#include "util/channel.h"
#include "util/error.h"

namespace zelvane::mdns {

class Engine {
 public:
  virtual ~Engine() = default;
  // How often the engine lists the interfaces again to join new ones.
  virtual Status set_interface_recheck_interval(std::chrono::milliseconds interval) = 0;
  // service_type like "_x._tcp.local."; the stream ends when the engine shuts down.
  // browse and verify return at once: the engine thread does the work.
  virtual Result<Receiver<BrowseEvent>> browse(std::string_view service_type) = 0;
  // Unless the instance answers within `limit` of this call, it is reported removed.
  virtual Status verify(std::string_view fullname, std::chrono::milliseconds limit) = 0;
  // Returns at once; the thread stops shortly after and every stream ends.
  virtual Status shutdown() = 0;
};

// Opens the sockets and starts the engine's thread. The thread is joined when the last
// reference goes, so dropping the engine from any thread but its own is safe.
Result<std::shared_ptr<Engine>> create_engine(std::uint16_t port);

}  // namespace zelvane::mdns

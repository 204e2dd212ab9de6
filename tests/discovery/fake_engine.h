// An mDNS engine that the test drives by hand: it hands out streams, fails on request, and
// records what discovery asked of it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mdns/engine.h"

namespace zelvane::testing {

class FakeEngine : public mdns::Engine {
 public:
  std::optional<int> fail_browse_number;  // 1-based
  bool fail_option = false;

  Status set_interface_recheck_interval(std::chrono::milliseconds interval) override {
    std::lock_guard lock(mutex);
    recheck = interval;
    if (fail_option) return fail("option refused");
    return {};
  }
  Result<Receiver<mdns::BrowseEvent>> browse(std::string_view type) override {
    std::lock_guard lock(mutex);
    ++browses;
    if (fail_browse_number == browses) return fail("browse refused");
    auto [tx, rx] = make_channel<mdns::BrowseEvent>();
    streams.push_back({std::string(type), std::move(tx)});
    return std::move(rx);
  }
  Status verify(std::string_view fullname, std::chrono::milliseconds limit) override {
    std::lock_guard lock(mutex);
    verified.push_back(std::string(fullname));
    verify_limit = limit;
    return {};
  }
  Status shutdown() override {
    std::lock_guard lock(mutex);
    ++shutdowns;
    streams.clear();
    return {};
  }

  // Sends to every stream of that type; false when there is none.
  bool emit(std::string_view type, const mdns::BrowseEvent& event) {
    std::lock_guard lock(mutex);
    bool any = false;
    for (auto& s : streams) {
      if (s.type == type) any |= s.sender.send(event);
    }
    return any;
  }

  struct Stream {
    std::string type;
    Sender<mdns::BrowseEvent> sender;
  };
  std::mutex mutex;
  std::vector<Stream> streams;
  std::chrono::milliseconds recheck{0};
  int browses = 0;
  int shutdowns = 0;
  std::vector<std::string> verified;
  std::chrono::milliseconds verify_limit{0};
};

}  // namespace zelvane::testing

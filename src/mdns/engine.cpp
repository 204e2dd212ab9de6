#include "mdns/engine.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "mdns/core.h"
#include "mdns/sockets.h"

namespace zelvane::mdns {
namespace {

constexpr std::uint16_t kMdnsPort = 5353;

struct Joined {
  bool v6;
  InterfaceAddress iface;
};

bool same_join(const Joined& a, const Joined& b) {
  return a.v6 == b.v6 && a.iface.index == b.iface.index &&
         (a.v6 || a.iface.address == b.iface.address);
}

// State shared by the API (any thread) and the engine thread, which outlives neither.
struct Shared {
  std::mutex mutex;
  MdnsCore core;
  std::vector<std::pair<std::string, Sender<BrowseEvent>>> streams;
  bool stopping = false;
  Millis recheck{1000};
  sys::Handle wake = sys::kNoHandle;  // owned here: API calls may wake after the thread ended

  ~Shared() { sys::close(wake); }

  // Caller holds the mutex.
  void dispatch() {
    for (auto& ev : core.take_events()) {
      std::erase_if(streams, [&](auto& s) { return s.first == ev.service_key && !s.second.send(ev.event); });
    }
  }
};

class Sockets {
 public:
  sys::Handle v4 = sys::kNoHandle;
  sys::Handle v6 = sys::kNoHandle;
  sys::Handle wake = sys::kNoHandle;  // borrowed from Shared
  std::uint16_t port = kMdnsPort;
  std::vector<Joined> joined;
  std::vector<InterfaceAddress> interfaces;

  ~Sockets() {
    sys::close(v4);
    sys::close(v6);
  }

  // Joins new interfaces, leaves vanished ones; true when any was joined.
  bool update(std::vector<InterfaceAddress> now) {
    std::vector<Joined> want;
    for (const auto& e : now) {
      if (!is_mdns_capable(e)) continue;
      Joined j{e.address.is_v6, e};
      if ((j.v6 ? v6 : v4) == sys::kNoHandle) continue;
      if (std::none_of(want.begin(), want.end(), [&](const Joined& w) { return same_join(w, j); })) {
        want.push_back(j);
      }
    }
    for (const auto& old : joined) {
      if (std::none_of(want.begin(), want.end(), [&](const Joined& w) { return same_join(w, old); })) {
        (void)sys::leave_group(old.v6 ? v6 : v4, old.v6, old.iface);
      }
    }
    bool added = false;
    std::vector<Joined> kept;
    for (const auto& w : want) {
      const bool had = std::any_of(joined.begin(), joined.end(),
                                   [&](const Joined& o) { return same_join(o, w); });
      if (!had) {
        // A failed join (an interface going away meanwhile) is retried on the next check.
        if (!sys::join_group(w.v6 ? v6 : v4, w.v6, w.iface)) continue;
        added = true;
      }
      kept.push_back(w);
    }
    joined = std::move(kept);
    interfaces = std::move(now);
    return added;
  }

  void send(const std::vector<std::uint8_t>& packet) {
    for (const auto& j : joined) {
      (void)sys::send_group(j.v6 ? v6 : v4, j.v6, j.iface, port, packet);
    }
  }

  // The arrival interface when the packet-info message was missing: the IPv6 source's scope,
  // or the interface whose IPv4 subnet holds the source.
  std::uint32_t arrival_index(const sys::Datagram& d) const {
    if (d.interface_index) return d.interface_index;
    if (d.source.is_v6) return d.source_scope;
    for (const auto& e : interfaces) {
      if (!e.address.is_v6 && e.up && is_on_link(d.source, {e})) return e.index;
    }
    return 0;
  }
};

void run(std::shared_ptr<Shared> shared, std::unique_ptr<Sockets> sockets) {
  TimePoint last_check{};
  bool first = true;
  while (true) {
    const TimePoint now = Clock::now();
    Millis recheck;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stopping) break;
      recheck = shared->recheck;
    }
    if (first || now - last_check >= recheck) {
      if (auto list = list_interfaces()) {
        if (sockets->update(std::move(*list)) && !first) {
          std::lock_guard lock(shared->mutex);
          shared->core.restart_queries(now);
        }
      }
      last_check = now;
      first = false;
    }
    std::vector<std::vector<std::uint8_t>> out;
    TimePoint wakeup;
    {
      std::lock_guard lock(shared->mutex);
      shared->core.tick(now);
      shared->dispatch();
      out = shared->core.take_outgoing();
      wakeup = shared->core.next_wakeup(now);
    }
    for (const auto& packet : out) sockets->send(packet);
    wakeup = std::min(wakeup, last_check + recheck);
    const auto wait = std::clamp(std::chrono::ceil<Millis>(wakeup - Clock::now()), Millis{0},
                                 Millis{60000});
    std::vector<sys::Handle> handles{sockets->wake};
    if (sockets->v4 != sys::kNoHandle) handles.push_back(sockets->v4);
    if (sockets->v6 != sys::kNoHandle) handles.push_back(sockets->v6);
    auto ready = sys::wait_readable(handles, wait);
    if (!ready) {
      std::this_thread::sleep_for(Millis{100});  // a failing wait must not spin
      continue;
    }
    for (std::size_t i : *ready) {
      // Drain the socket: every packet of a burst is handled before the next tick.
      for (int n = 0; n < 64; ++n) {
        auto d = sys::receive(handles[i]);
        if (!d) break;
        if (i == 0) continue;
        if (!is_on_link(d->source, sockets->interfaces)) continue;
        const PacketOrigin origin{d->source, d->source_port, sockets->arrival_index(*d)};
        std::lock_guard lock(shared->mutex);
        shared->core.on_packet(d->bytes, origin, Clock::now());
        shared->dispatch();
      }
    }
  }
  std::lock_guard lock(shared->mutex);
  shared->streams.clear();  // every browse stream ends here
}

class EngineImpl final : public Engine {
 public:
  EngineImpl(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  ~EngineImpl() override {
    (void)shutdown();
    if (thread_.joinable()) thread_.join();
  }

  Status start(std::unique_ptr<Sockets> sockets) {
    try {
      thread_ = std::thread(run, shared_, std::move(sockets));
    } catch (const std::system_error& e) {
      return fail("Could not start the mDNS thread", Error(e.what()));
    }
    return {};
  }

  Status set_interface_recheck_interval(std::chrono::milliseconds interval) override {
    if (interval <= Millis{0}) return fail("The interface re-check interval must be positive");
    std::lock_guard lock(shared_->mutex);
    shared_->recheck = interval;
    sys::wake(shared_->wake);
    return {};
  }

  Result<Receiver<BrowseEvent>> browse(std::string_view service_type) override {
    auto type = parse_dns_name(service_type);
    if (!type) return fail("Invalid mDNS service type", type.error());
    auto [tx, rx] = make_channel<BrowseEvent>();
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->stopping) return fail("The mDNS engine has shut down");
      shared_->streams.emplace_back(type->key(), std::move(tx));
      shared_->core.browse(*type, Clock::now());
      shared_->dispatch();
    }
    sys::wake(shared_->wake);
    return std::move(rx);
  }

  Status verify(std::string_view fullname, std::chrono::milliseconds limit) override {
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->stopping) return fail("The mDNS engine has shut down");
      shared_->core.verify(fullname, limit, Clock::now());
      shared_->dispatch();
    }
    sys::wake(shared_->wake);
    return {};
  }

  Status shutdown() override {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->stopping = true;
    }
    sys::wake(shared_->wake);
    return {};
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace

Result<std::shared_ptr<Engine>> create_engine(std::uint16_t port) {
  if (auto s = sys::startup(); !s) return std::unexpected(s.error());
  auto sockets = std::make_unique<Sockets>();
  sockets->port = port;
  auto v4 = sys::open_multicast(false, port);
  auto v6 = sys::open_multicast(true, port);
  if (!v4 && !v6) return fail("Could not open the mDNS port", v4.error());
  if (v4) sockets->v4 = *v4;
  if (v6) sockets->v6 = *v6;
  auto wake = sys::open_wake();
  if (!wake) return std::unexpected(wake.error());
  auto shared = std::make_shared<Shared>();
  shared->wake = *wake;
  sockets->wake = *wake;
  auto engine = std::make_shared<EngineImpl>(shared);
  if (auto s = engine->start(std::move(sockets)); !s) return std::unexpected(s.error());
  return engine;
}

}  // namespace zelvane::mdns

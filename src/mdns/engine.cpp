#include "mdns/engine.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include "mdns/core.h"
#include "mdns/link.h"
#include "mdns/sockets.h"

namespace zelvane::mdns {
namespace {

struct BrowseRequest {
  DnsName type;
};
struct VerifyRequest {
  std::string fullname;
  Millis limit;
  TimePoint asked;
};
using Request = std::variant<BrowseRequest, VerifyRequest>;

// What the API (any thread) and the engine thread share. The core is not in here: only the
// engine thread touches it, so a caller never waits for the engine's work nor runs any of it.
struct Shared {
  std::mutex mutex;
  std::vector<Request> requests;
  std::vector<std::pair<std::string, Sender<BrowseEvent>>> streams;
  bool stopping = false;
  Millis recheck{1000};
};

void dispatch(Shared& shared, std::vector<CoreEvent> events) {
  if (events.empty()) return;
  std::lock_guard lock(shared.mutex);
  for (auto& ev : events) {
    std::erase_if(shared.streams, [&](auto& s) { return s.first == ev.service_key && !s.second.send(ev.event); });
  }
}

struct Joined {
  bool v6;
  InterfaceAddress iface;
};

bool same_join(const Joined& a, const Joined& b) {
  return a.v6 == b.v6 && a.iface.index == b.iface.index &&
         (a.v6 || a.iface.address == b.iface.address);
}

// One socket per address family on the mDNS port, joined on every multicast-capable
// interface, and a loopback socket whose byte wakes the wait.
class SocketLink final : public Link {
 public:
  SocketLink(std::uint16_t port, sys::Handle v4, sys::Handle v6) : port_(port), v4_(v4), v6_(v6) {}
  ~SocketLink() override {
    sys::close(v4_);
    sys::close(v6_);
    sys::close(wake_);
  }

  Status open_wake() {
    auto wake = sys::open_wake();
    if (!wake) return std::unexpected(wake.error());
    wake_ = *wake;
    return {};
  }

  bool recheck_interfaces() override {
    auto now = list_interfaces();
    if (!now) return false;
    // The same list as last time has nothing to join or leave, unless a join failed then.
    if (checked_ && !retry_ && *now == interfaces_) return false;
    checked_ = true;
    retry_ = false;
    std::vector<Joined> want;
    for (const auto& e : *now) {
      if (!is_mdns_capable(e)) continue;
      Joined j{e.address.is_v6, e};
      if ((j.v6 ? v6_ : v4_) == sys::kNoHandle) continue;
      if (std::none_of(want.begin(), want.end(), [&](const Joined& w) { return same_join(w, j); })) {
        want.push_back(j);
      }
    }
    for (const auto& old : joined_) {
      if (std::none_of(want.begin(), want.end(), [&](const Joined& w) { return same_join(w, old); })) {
        (void)sys::leave_group(old.v6 ? v6_ : v4_, old.v6, old.iface);
      }
    }
    bool added = false;
    std::vector<Joined> kept;
    for (const auto& w : want) {
      const bool had = std::any_of(joined_.begin(), joined_.end(),
                                   [&](const Joined& o) { return same_join(o, w); });
      if (!had) {
        // A failed join (an interface going away meanwhile) is retried on the next check.
        if (!sys::join_group(w.v6 ? v6_ : v4_, w.v6, w.iface)) {
          retry_ = true;
          continue;
        }
        added = true;
      }
      kept.push_back(w);
    }
    joined_ = std::move(kept);
    interfaces_ = std::move(*now);
    return added;
  }

  void send(std::span<const std::uint8_t> packet) override {
    for (const auto& j : joined_) {
      (void)sys::send_group(j.v6 ? v6_ : v4_, j.v6, j.iface, port_, packet);
    }
  }

  Result<std::vector<ReceivedPacket>> wait(Millis timeout) override {
    std::vector<sys::Handle> handles{wake_};
    if (v4_ != sys::kNoHandle) handles.push_back(v4_);
    if (v6_ != sys::kNoHandle) handles.push_back(v6_);
    auto ready = sys::wait_readable(handles, timeout);
    if (!ready) return std::unexpected(ready.error());
    std::vector<ReceivedPacket> out;
    for (std::size_t i : *ready) {
      // Drain the socket: every packet of a burst is handled before the next tick.
      for (int n = 0; n < 64; ++n) {
        auto d = sys::receive(handles[i]);
        if (!d) break;
        if (i == 0) continue;
        if (!is_on_link(d->source, interfaces_)) continue;
        const PacketOrigin origin{d->source, d->source_port, arrival_index(*d)};
        out.push_back({std::move(d->bytes), origin});
      }
    }
    return out;
  }

  void wake() override { sys::wake(wake_); }

 private:
  // The arrival interface when the packet-info message was missing: the IPv6 source's scope,
  // or the interface whose IPv4 subnet holds the source.
  std::uint32_t arrival_index(const sys::Datagram& d) const {
    if (d.interface_index) return d.interface_index;
    if (d.source.is_v6) return d.source_scope;
    for (const auto& e : interfaces_) {
      if (!e.address.is_v6 && e.up && is_on_link(d.source, {e})) return e.index;
    }
    return 0;
  }

  std::uint16_t port_;
  sys::Handle v4_;
  sys::Handle v6_;
  sys::Handle wake_ = sys::kNoHandle;
  bool checked_ = false;
  bool retry_ = false;
  std::vector<Joined> joined_;
  std::vector<InterfaceAddress> interfaces_;
};

void run(std::shared_ptr<Shared> shared, std::shared_ptr<Link> link) {
  MdnsCore core;
  TimePoint last_check{};
  bool first = true;
  while (true) {
    std::vector<Request> requests;
    Millis recheck;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stopping) break;
      recheck = shared->recheck;
      requests.swap(shared->requests);
    }
    const TimePoint now = Clock::now();
    if (first || now - last_check >= recheck) {
      if (link->recheck_interfaces() && !first) core.restart_queries(now);
      last_check = now;
      first = false;
    }
    for (auto& request : requests) {
      if (auto* b = std::get_if<BrowseRequest>(&request)) {
        core.browse(b->type, now);
      } else {
        // The limit counts from the call, not from when this thread came to it.
        const auto& v = std::get<VerifyRequest>(request);
        const auto waited = std::chrono::duration_cast<Millis>(now - v.asked);
        core.verify(v.fullname, std::max(Millis{0}, v.limit - waited), now);
      }
    }
    core.tick(now);
    dispatch(*shared, core.take_events());
    for (const auto& packet : core.take_outgoing()) link->send(packet);
    const TimePoint wakeup = std::min(core.next_wakeup(now), last_check + recheck);
    const auto wait = std::clamp(std::chrono::ceil<Millis>(wakeup - Clock::now()), Millis{0},
                                 Millis{60000});
    auto packets = link->wait(wait);
    if (!packets) {
      std::this_thread::sleep_for(Millis{100});  // a failing wait must not spin
      continue;
    }
    for (const auto& p : *packets) core.on_packet(p.bytes, p.origin, Clock::now());
    dispatch(*shared, core.take_events());
  }
  std::lock_guard lock(shared->mutex);
  shared->streams.clear();  // every browse stream ends here
}

class EngineImpl final : public Engine {
 public:
  EngineImpl(std::shared_ptr<Shared> shared, std::shared_ptr<Link> link)
      : shared_(std::move(shared)), link_(std::move(link)) {}
  ~EngineImpl() override {
    (void)shutdown();
    if (thread_.joinable()) thread_.join();
  }

  Status start() {
    try {
      thread_ = std::thread(run, shared_, link_);
    } catch (const std::system_error& e) {
      return fail("Could not start the mDNS thread", Error(e.what()));
    }
    return {};
  }

  Status set_interface_recheck_interval(std::chrono::milliseconds interval) override {
    if (interval <= Millis{0}) return fail("The interface re-check interval must be positive");
    {
      std::lock_guard lock(shared_->mutex);
      shared_->recheck = interval;
    }
    link_->wake();
    return {};
  }

  Result<Receiver<BrowseEvent>> browse(std::string_view service_type) override {
    auto type = parse_dns_name(service_type);
    if (!type) return fail("Invalid mDNS service type", type.error());
    auto [tx, rx] = make_channel<BrowseEvent>();
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->stopping) return fail("The mDNS engine has shut down");
      // Registered before the engine thread sees the request, so the stream misses nothing.
      shared_->streams.emplace_back(type->key(), std::move(tx));
      if (!post(BrowseRequest{std::move(*type)})) return std::move(rx);
    }
    link_->wake();
    return std::move(rx);
  }

  Status verify(std::string_view fullname, std::chrono::milliseconds limit) override {
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->stopping) return fail("The mDNS engine has shut down");
      if (!post(VerifyRequest{std::string(fullname), limit, Clock::now()})) return {};
    }
    link_->wake();
    return {};
  }

  Status shutdown() override {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->stopping = true;
    }
    link_->wake();
    return {};
  }

 private:
  // Caller holds the mutex. True when the queue was empty: one wake-up serves every request
  // queued before the engine thread takes them, so a pass over a long list wakes it once.
  bool post(Request request) {
    const bool first = shared_->requests.empty();
    shared_->requests.push_back(std::move(request));
    return first;
  }

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Link> link_;
  std::thread thread_;
};

}  // namespace

Result<std::shared_ptr<Engine>> create_engine(std::shared_ptr<Link> link) {
  auto engine = std::make_shared<EngineImpl>(std::make_shared<Shared>(), std::move(link));
  if (auto s = engine->start(); !s) return std::unexpected(s.error());
  return engine;
}

Result<std::shared_ptr<Engine>> create_engine(std::uint16_t port) {
  if (auto s = sys::startup(); !s) return std::unexpected(s.error());
  auto v4 = sys::open_multicast(false, port);
  auto v6 = sys::open_multicast(true, port);
  if (!v4 && !v6) return fail("Could not open the mDNS port", v4.error());
  auto link = std::make_shared<SocketLink>(port, v4 ? *v4 : sys::kNoHandle, v6 ? *v6 : sys::kNoHandle);
  if (auto s = link->open_wake(); !s) return std::unexpected(s.error());
  return create_engine(std::move(link));
}

}  // namespace zelvane::mdns

#include "discovery/discovery.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <tuple>

#include "net/address.h"
#include "session/local_address.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace zelvane {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kMdnsPort = 5353;
constexpr auto kRecheckInterval = 1000ms;
constexpr auto kRefreshEvery = 15s;
constexpr auto kVerifyLimit = 10s;
// An id over this limit refuses the whole record, whereas a name over kMaxNameChars is only cut.
constexpr std::size_t kMaxIdBytes = 128;
constexpr std::size_t kMaxNameChars = 100;
// Typed addresses carry ids of this form, and the pairing skips its identity check for them.
constexpr std::string_view kManualIdPrefix = "manual:";


// Gives nothing for a missing key, a key without a value or ill-formed UTF-8. An empty value does
// come through, so callers that need text must test for it.
std::optional<std::string> txt_text(const mdns::InstanceResolved& instance, std::string_view key) {
  auto found = mdns::find_txt(instance.txt, key);
  if (!found || !*found || !is_valid_utf8(**found)) return std::nullopt;
  return **found;
}

bool on_local_subnet(const SocketAddress& a, const std::vector<Ipv4Subnet>& subnets) {
  if (a.is_v6()) return false;
  return std::any_of(subnets.begin(), subnets.end(), [&](const Ipv4Subnet& s) {
    for (int i = 0; i < 4; ++i) {
      if ((a.ip.bytes[i] ^ s.address.bytes[i]) & s.netmask.bytes[i]) return false;
    }
    return true;
  });
}

// Either match is enough, so a receiver that keeps its id under a new fullname, or its fullname
// under a new id, leaves no stale entry. One record can thus displace two.
void remove_receivers_matching(std::vector<DeviceRecord>& list, const DeviceRecord& record) {
  std::erase_if(list, [&](const DeviceRecord& r) {
    return r.id == record.id || r.fullname == record.fullname;
  });
}

bool is_loopback(const IpAddress& ip) {
  if (!ip.is_v6) return ip.bytes[0] == 127;
  static const std::array<std::uint8_t, 16> kLoop{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return ip.bytes == kLoop;
}

}  // namespace

std::optional<SocketAddress> receiver_socket_addr(std::uint16_t port,
                                                  const mdns::ResolvedAddress& address) {
  std::string text = address.ip.to_string();
  if (is_link_local_v6(address.ip) && address.scope_id != 0) text += "%" + std::to_string(address.scope_id);
  const std::string socket_text = text.find(':') != std::string::npos
                                      ? "[" + text + "]:" + std::to_string(port)
                                      : text + ":" + std::to_string(port);
  auto parsed = parse_socket_address(socket_text);
  if (!parsed) return std::nullopt;
  auto local = require_local_address(*parsed);
  if (!local) return std::nullopt;
  return *local;
}

bool address_order(const SocketAddress& a, const SocketAddress& b,
                   const std::vector<Ipv4Subnet>& subnets) {
  const bool a_local = on_local_subnet(a, subnets), b_local = on_local_subnet(b, subnets);
  if (a_local != b_local) return a_local;
  if (a.is_v6() != b.is_v6()) return !a.is_v6();
  // The system keeps no IPv6 flow information, so after the port only the scope is left.
  return std::tie(a.ip.bytes, a.port, a.scope_id) < std::tie(b.ip.bytes, b.port, b.scope_id);
}

// The choice depends on the set of candidates and not on the order in which they were announced.
std::optional<SocketAddress> preferred_address(std::vector<SocketAddress> candidates,
                                               const std::vector<Ipv4Subnet>& subnets) {
  if (candidates.empty()) return std::nullopt;
  return *std::min_element(candidates.begin(), candidates.end(),
                           [&](const auto& a, const auto& b) { return address_order(a, b, subnets); });
}

// Returns every IPv4 entry that is up, loopback included, not just one.
std::vector<Ipv4Subnet> next_ipv4_subnet(const std::vector<mdns::InterfaceAddress>& interfaces) {
  std::vector<Ipv4Subnet> out;
  for (const auto& e : interfaces) {
    if (e.up && !e.address.is_v6) out.push_back({e.address, e.netmask});
  }
  return out;
}

std::vector<Ipv4Subnet> local_subnets() {
  auto list = mdns::list_interfaces();
  // A failed listing does not stop discovery: no address counts as local then, and IPv4 still goes
  // before IPv6.
  if (!list) return {};
  return next_ipv4_subnet(*list);
}

std::string receiver_name(std::string_view fullname) {
  // The prefix is common to both service types, so "Den TV._dravilen-secure._tcp.local." gives
  // "Den TV". When it is absent, find returns npos and substr keeps the whole name.
  const std::size_t cut = fullname.find("._dravilen");
  // Shown on a card, so ill-formed bytes become U+FFFD before counting characters.
  const std::string name = utf8_from_utf16(utf16_from_utf8(fullname.substr(0, cut)));
  return first_scalars(name, kMaxNameChars);
}

std::optional<DeviceRecord> record_from_instance(const mdns::InstanceResolved& instance,
                                                 const std::vector<Ipv4Subnet>& subnets) {
  const auto security = txt_text(instance, "security");
  std::string kind;
  // A missing security entry equals none of these values, so it is refused like an unknown one.
  if (security == "android-tls1" || security == "android-tls2") {
    kind = "Android";
  } else if (security == "cert1" || security == "cert2") {
    kind = "iPad / iPhone";
  } else {
    return std::nullopt;
  }
  std::vector<SocketAddress> candidates;
  for (const auto& address : instance.addresses) {
    if (auto c = receiver_socket_addr(instance.port, address)) candidates.push_back(*c);
  }
  auto address = preferred_address(std::move(candidates), subnets);
  if (!address) return std::nullopt;
  const auto id = txt_text(instance, "id");
  // An empty id would make unrelated receivers replace each other in the list, which matches by
  // id. The limit is in bytes: 128 pass, 129 do not.
  if (!id || id->empty() || id->size() > kMaxIdBytes) return std::nullopt;
  // A "manual:" id would pass for a typed address: the pairing would not check the receiver's
  // identity, and the record could replace the user's typed entry of that key.
  if (id->starts_with(kManualIdPrefix)) return std::nullopt;
  return DeviceRecord{*id, receiver_name(instance.fullname), kind, instance.fullname, *address};
}

// The caller must hold the list's mutex. An updated receiver moves to the end rather than keeping
// its place.
void upsert_receiver(std::vector<DeviceRecord>& list, DeviceRecord record) {
  remove_receivers_matching(list, record);
  list.push_back(std::move(record));
}

void remove_receivers_by_fullname(std::vector<DeviceRecord>& list, std::string_view fullname) {
  std::erase_if(list, [&](const DeviceRecord& r) { return r.fullname == fullname; });
}

// Everything is taken by value because the thread is detached: its own shares keep the flag and
// the list alive after the handle is gone.
void discovery_loop(Receiver<mdns::BrowseEvent> events, RunningFlag running,
                    SharedReceivers receivers, SubnetSource subnets) {
  while (auto event = events.recv()) {
    if (!running->load()) return;
    if (auto* resolved = std::get_if<mdns::InstanceResolved>(&*event)) {
      // Built before locking, so the interface listing behind subnets() does not hold up readers
      // of the list.
      auto record = record_from_instance(*resolved, subnets());
      if (!record) continue;
      std::lock_guard lock(receivers->mutex);
      // The flag is read again because discovery may have been stopped while the record was built
      // or the lock awaited.
      if (running->load()) upsert_receiver(receivers->list, std::move(*record));
    } else if (auto* removed = std::get_if<mdns::InstanceRemoved>(&*event)) {
      std::lock_guard lock(receivers->mutex);
      if (running->load()) remove_receivers_by_fullname(receivers->list, removed->fullname);
    }
  }
}

DiscoveryHandle::DiscoveryHandle(std::shared_ptr<mdns::Engine> engine_, RunningFlag running_,
                                 std::chrono::steady_clock::time_point last_refresh_)
    : engine(std::move(engine_)), running(std::move(running_)), last_refresh(last_refresh_) {}

DiscoveryHandle& DiscoveryHandle::operator=(DiscoveryHandle&& other) noexcept {
  if (this != &other) {
    // Stops the discovery this handle already runs before taking over the other's. The moved-from
    // handle has no engine left, so its destructor stops nothing.
    release();
    engine = std::move(other.engine);
    running = std::move(other.running);
    last_refresh = other.last_refresh;
  }
  return *this;
}

DiscoveryHandle::~DiscoveryHandle() { release(); }

// Can be called repeatedly: once the engine is reset, a second call skips the stop and its pause.
void DiscoveryHandle::release() {
  if (engine) stop_discovery(*this);
  engine.reset();
  running.reset();
}

void stop_discovery(DiscoveryHandle& handle) {
  // The flag goes first, so a thread woken by the shutdown already sees it cleared and leaves the
  // list alone.
  if (handle.running) handle.running->store(false);
  if (handle.engine) (void)handle.engine->shutdown();
  // A short grace period for the threads, not a join; one may still be running afterwards.
  std::this_thread::sleep_for(10ms);
}

Result<DiscoveryHandle> start_discovery(const SharedReceivers& receivers) {
  return start_discovery(
      receivers, [] { return mdns::create_engine(kMdnsPort); }, local_subnets);
}

Result<DiscoveryHandle> start_discovery(const SharedReceivers& receivers,
                                        const EngineFactory& make_engine,
                                        const SubnetSource& subnets) {
  auto engine = make_engine();
  if (!engine) return std::unexpected(engine.error());
  auto running = std::make_shared<std::atomic<bool>>(true);
  // Whatever fails from here on must not leave an engine or a thread of this start behind.
  auto abandon = [&](Error error) -> Result<DiscoveryHandle> {
    running->store(false);
    (void)(*engine)->shutdown();
    return std::unexpected(std::move(error));
  };
  if (auto s = (*engine)->set_interface_recheck_interval(kRecheckInterval); !s) {
    return abandon(s.error());
  }
  // If the second type fails, the first one's thread is already running, and abandon ends it
  // through the flag and the shutdown.
  for (std::string_view type : {kSecureServiceType, kCertServiceType}) {
    auto stream = (*engine)->browse(type);
    if (!stream) return abandon(stream.error());
    // The std::thread constructor throws when the system cannot create a thread; it is turned into
    // an error result here.
    try {
      std::thread(discovery_loop, std::move(*stream), running, receivers, subnets).detach();
    } catch (const std::system_error& e) {
      return abandon(Error("Could not start a discovery thread", Error(e.what())));
    }
  }
  // Starting the refresh clock now puts the first verification 15 s after the start.
  return DiscoveryHandle(std::move(*engine), std::move(running), std::chrono::steady_clock::now());
}

// Takes no lock, so pass a copy of the list and not the shared one.
void refresh_receivers(DiscoveryHandle& handle, const std::vector<DeviceRecord>& copy,
                       std::chrono::steady_clock::time_point now) {
  if (!handle.engine || now < handle.last_refresh) return;
  // Whole seconds count: 14.9 s floors to 14 and waits, 15.0 s goes ahead.
  if (std::chrono::floor<std::chrono::seconds>(now - handle.last_refresh) < kRefreshEvery) return;
  handle.last_refresh = now;
  for (const auto& record : copy) {
    if (!record.fullname.empty()) (void)handle.engine->verify(record.fullname, kVerifyLimit);
  }
}

// Order matters: if the first of two receivers is upserted unchanged, it moves behind the second
// and the lists compare unequal.
bool receivers_equal(const std::vector<DeviceRecord>& a, const std::vector<DeviceRecord>& b) {
  return a == b;
}

std::vector<std::string> interface_keys(const std::vector<mdns::InterfaceAddress>& interfaces) {
  std::vector<std::string> keys;
  for (const auto& e : interfaces) {
    if (!e.up || is_loopback(e.address)) continue;
    keys.push_back(e.name + ":" + std::to_string(e.index) + ":" + e.address.to_string());
  }
  return keys;
}

// Nothing means the listing failed; an empty vector means no usable interface.
std::optional<std::vector<std::string>> interface_snapshot() {
  auto list = mdns::list_interfaces();
  if (!list) return std::nullopt;
  auto keys = interface_keys(*list);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// The first call only stores a baseline and returns false. After {a}, passing {b, a} returns true,
// and {a, b} then returns false because both sides are sorted.
bool interfaces_changed(std::optional<std::vector<std::string>>& stored,
                        std::vector<std::string> fresh) {
  std::sort(fresh.begin(), fresh.end());
  fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
  // Must be computed before the move below overwrites the old snapshot.
  const bool changed = stored.has_value() && *stored != fresh;
  stored = std::move(fresh);
  return changed;
}

}  // namespace zelvane

// Receiver discovery: browses the receivers' two mDNS service types, turns each acceptable
// instance into a DeviceRecord with one preferred address, and keeps the shared `receivers` list
// current. It never establishes trust; pairing does that.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mdns/browse_event.h"
#include "mdns/engine.h"
#include "mdns/interfaces.h"
#include "net/address.h"
#include "session/session_config.h"
#include "util/channel.h"
#include "util/error.h"

namespace zelvane {

inline constexpr std::string_view kSecureServiceType = "_dravilen-secure._tcp.local.";
inline constexpr std::string_view kCertServiceType = "_dravilen-cert._tcp.local.";

// The discovered receivers in arrival order. Owned jointly by the application state and every
// discovery thread, so a thread that outlives the application still writes to a live list.
struct Receivers {
  std::mutex mutex;
  std::vector<DeviceRecord> list;
};
using SharedReceivers = std::shared_ptr<Receivers>;
using RunningFlag = std::shared_ptr<std::atomic<bool>>;

struct Ipv4Subnet {
  IpAddress address;
  IpAddress netmask;
};
// The interface list as the discovery threads need it; a test passes a fixed one.
using SubnetSource = std::function<std::vector<Ipv4Subnet>()>;
using EngineFactory = std::function<Result<std::shared_ptr<mdns::Engine>>()>;

class DiscoveryHandle {
 public:
  DiscoveryHandle(std::shared_ptr<mdns::Engine> engine, RunningFlag running,
                  std::chrono::steady_clock::time_point last_refresh);
  DiscoveryHandle(DiscoveryHandle&&) noexcept = default;
  DiscoveryHandle& operator=(DiscoveryHandle&& other) noexcept;
  ~DiscoveryHandle();

  // Stops discovery (when still present) and drops the engine and the flag.
  void release();

  std::shared_ptr<mdns::Engine> engine;
  RunningFlag running;
  std::chrono::steady_clock::time_point last_refresh;
};

// Browses both service types, one detached thread per stream. Subnets default to the host's
// interfaces, the engine to a real one on UDP 5353.
Result<DiscoveryHandle> start_discovery(const SharedReceivers& receivers);
Result<DiscoveryHandle> start_discovery(const SharedReceivers& receivers,
                                        const EngineFactory& make_engine,
                                        const SubnetSource& subnets);
void stop_discovery(DiscoveryHandle& handle);

// Called on every UI tick: every 15 s, asks the engine to verify each listed instance.
void refresh_receivers(DiscoveryHandle& handle, const std::vector<DeviceRecord>& copy,
                       std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

bool receivers_equal(const std::vector<DeviceRecord>& a, const std::vector<DeviceRecord>& b);

// Interface watch.
std::vector<std::string> interface_keys(const std::vector<mdns::InterfaceAddress>& interfaces);
std::optional<std::vector<std::string>> interface_snapshot();
bool interfaces_changed(std::optional<std::vector<std::string>>& stored,
                        std::vector<std::string> fresh);

// The pieces below are the rules themselves, public so they can be tested as tables.
std::optional<SocketAddress> receiver_socket_addr(std::uint16_t port,
                                                  const mdns::ResolvedAddress& address);
// Strict ordering: local-subnet IPv4 first, then IPv4, numeric address, port, flow and scope.
bool address_order(const SocketAddress& a, const SocketAddress& b,
                   const std::vector<Ipv4Subnet>& subnets);
std::optional<SocketAddress> preferred_address(std::vector<SocketAddress> candidates,
                                               const std::vector<Ipv4Subnet>& subnets);
std::vector<Ipv4Subnet> next_ipv4_subnet(const std::vector<mdns::InterfaceAddress>& interfaces);
std::vector<Ipv4Subnet> local_subnets();
std::string receiver_name(std::string_view fullname);
// The record an acceptable resolved instance gives, or nothing.
std::optional<DeviceRecord> record_from_instance(const mdns::InstanceResolved& instance,
                                                 const std::vector<Ipv4Subnet>& subnets);
void upsert_receiver(std::vector<DeviceRecord>& list, DeviceRecord record);
void remove_receivers_by_fullname(std::vector<DeviceRecord>& list, std::string_view fullname);

// The body of one discovery thread: runs until the stream ends or the flag is cleared.
void discovery_loop(Receiver<mdns::BrowseEvent> events, RunningFlag running,
                    SharedReceivers receivers, SubnetSource subnets);

}  // namespace zelvane

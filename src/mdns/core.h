// The mDNS browser's decisions, without sockets or threads: a record cache with TTLs, the query
// schedule (browse back-off, refresh before expiry, follow-up queries), known-answer suppression,
// goodbyes, the cache-flush bit and verification. Time comes in as an argument on every call, so
// tests drive it with a fake clock. The engine thread owns one MdnsCore and moves its packets.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mdns/browse_event.h"
#include "mdns/dns_message.h"

namespace zelvane::mdns {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Millis = std::chrono::milliseconds;

// Caps that keep one chatty or hostile host from filling memory.
inline constexpr std::size_t kMaxRecordsPerHost = 256;
inline constexpr std::size_t kMaxRecords = 4096;
inline constexpr Millis kFirstBrowseInterval{1000};
inline constexpr Millis kMaxBrowseInterval{3600 * 1000};

struct PacketOrigin {
  IpAddress source;
  std::uint16_t source_port = 0;
  std::uint32_t interface_index = 0;  // arrival interface, 0 when unknown
};

struct CoreEvent {
  std::string service_key;  // DnsName::key() of the service type
  BrowseEvent event;
};

class MdnsCore {
 public:
  void browse(const DnsName& service_type, TimePoint now);
  // Asks again for the instance; unless something answers for it within `limit` it is dropped
  // from the cache and reported removed.
  // `fullname` as events report it, compared ignoring ASCII case; unknown names do nothing.
  void verify(std::string_view fullname, Millis limit, TimePoint now);
  void on_packet(std::span<const std::uint8_t> packet, const PacketOrigin& origin, TimePoint now);
  // New interfaces have no answers yet: browse again from the first interval.
  void restart_queries(TimePoint now);
  void tick(TimePoint now);

  // The latest instant by which tick() must run again.
  TimePoint next_wakeup(TimePoint now) const;
  // Queries to multicast on every interface, oldest first.
  std::vector<std::vector<std::uint8_t>> take_outgoing();
  std::vector<CoreEvent> take_events();

  std::size_t cache_size() const { return records_.size(); }

 private:
  struct Cached {
    ResourceRecord rr;
    std::uint32_t scope_id = 0;  // link-local AAAA only
    std::string host_key;        // who sent it, for the per-host cap
    TimePoint received;
    TimePoint expires;
    int refresh_stage = 0;  // refresh queries already sent: at 80, 85, 90, 95 % of the TTL
  };
  struct Browse {
    DnsName type;
    TimePoint next_query;
    Millis interval{0};
  };
  struct Instance {
    DnsName name;
    std::string service_key;
    std::optional<InstanceResolved> reported;
    TimePoint next_query;
    Millis query_interval{0};
    int queries = 0;
    std::string missing;  // what the last follow-up queries asked for
    std::optional<TimePoint> verify_start;
    std::optional<TimePoint> verify_deadline;
    std::vector<TimePoint> verify_queries;
  };

  void add_record(const ResourceRecord& rr, const PacketOrigin& origin, TimePoint now);
  void update(TimePoint now);
  void expire(TimePoint now);
  void refresh(TimePoint now, std::vector<Question>& questions);
  void check_verifications(TimePoint now, std::vector<Question>& questions);
  void reconcile(TimePoint now, std::vector<Question>& questions);
  void send_browse_queries(TimePoint now);
  std::optional<InstanceResolved> resolve(const Instance& inst) const;
  bool in_use(const Cached& c) const;
  void drop_instance_records(const DnsName& instance);
  void queue(std::vector<Question> questions, std::vector<ResourceRecord> known = {});

  std::vector<Cached> records_;
  std::map<std::string, Browse> browses_;
  std::map<std::string, Instance> instances_;
  std::vector<std::vector<std::uint8_t>> outgoing_;
  std::vector<CoreEvent> events_;
};

}  // namespace zelvane::mdns

// The mDNS browser's decisions, without sockets or threads: a record cache with TTLs, the query
// schedule (browse back-off, refresh before expiry, follow-up queries), known-answer suppression,
// goodbyes, the cache-flush bit and verification. Time comes in as an argument on every call, so
// tests drive it with a fake clock. The engine thread owns one MdnsCore and moves its packets.
//
// The cache holds only what the browses can use: PTR records of the browsed types, the SRV and
// TXT records of the instances they name, and the addresses of those SRV targets. Everything is
// found through indexes and timer queues, so a packet or a wake-up costs the same whether the
// cache is empty or full, and a busy link full of other services costs no memory at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mdns/browse_event.h"
#include "mdns/dns_message.h"

namespace zelvane::mdns {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Millis = std::chrono::milliseconds;

// Caps that keep one chatty or hostile host from filling memory. The cache as a whole never
// refuses a record it wants: when full it makes room, taking from the sender that holds the most
// (its oldest record first), so no one sender can keep another's receiver out.
inline constexpr std::size_t kMaxRecordsPerHost = 256;
inline constexpr std::size_t kMaxRecords = 4096;
inline constexpr Millis kFirstBrowseInterval{1000};
inline constexpr Millis kMaxBrowseInterval{3600 * 1000};
// Questions per outgoing query are cut so that each fits one Ethernet frame.
inline constexpr std::size_t kMaxQuestionBytes = 1200;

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
  // The first queries go out at the next tick, together with those of every verification asked
  // meanwhile, so a pass over a long list sends a few full queries rather than one each.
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
  using RecordId = std::uint64_t;  // in arrival order
  using Timer = std::pair<TimePoint, RecordId>;

  struct Cached {
    ResourceRecord rr;
    std::string name_key;
    std::string identity;        // what same_record compares, and the scope
    std::uint32_t scope_id = 0;  // link-local AAAA only
    std::string host_key;        // who sent it, for the caps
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
    std::string key;  // name.key()
    std::string service_key;
    std::set<RecordId> ptrs;  // the cached PTR records naming it; it lives while there is one
    std::optional<InstanceResolved> reported;
    bool complete = false;  // resolved at the last look
    TimePoint next_query;
    Millis query_interval{0};
    int queries = 0;
    std::string missing;  // what the last follow-up queries asked for
    std::optional<TimePoint> verify_start;
    std::optional<TimePoint> verify_deadline;
    std::vector<TimePoint> verify_queries;
    std::optional<TimePoint> timer;  // its entry in instance_timers_
  };

  bool wanted(const ResourceRecord& rr, const std::string& name_key) const;
  void add_record(const ResourceRecord& rr, const PacketOrigin& origin, TimePoint now);
  void insert_record(Cached c, TimePoint now);
  void remove_record(RecordId id);
  void remove_all(const std::string& name_key, std::uint16_t type);
  void make_room();
  void unschedule(RecordId id, const Cached& c);
  void schedule(RecordId id, const Cached& c);
  const std::set<RecordId>* find(const std::string& name_key, std::uint16_t type) const;
  // Marks the instances whose resolution the record takes part in.
  void touch(const Cached& c);
  void mark(const std::string& instance_key);

  void update(TimePoint now);
  void expire(TimePoint now);
  void refresh(TimePoint now, std::vector<Question>& questions);
  void check_verification(Instance& inst, TimePoint now, std::vector<Question>& questions);
  bool drop_if_unnamed(const std::string& key);
  void reconcile(Instance& inst, TimePoint now, std::vector<Question>& questions);
  void reschedule(Instance& inst);
  void send_browse_queries(TimePoint now);
  const Cached* best_srv(const Instance& inst) const;
  std::optional<InstanceResolved> resolve(const Instance& inst) const;
  void drop_instance_records(const Instance& inst);
  void queue(std::vector<Question> questions, std::vector<ResourceRecord> known = {});

  // Hash maps wherever keys are names: they share long suffixes, which ordered maps would
  // compare over and over as the cache grows.
  std::unordered_map<RecordId, Cached> records_;
  RecordId next_id_ = 0;
  std::unordered_map<std::string, std::set<RecordId>> by_name_;  // typed_key() to records
  std::unordered_map<std::string, RecordId> by_identity_;
  std::set<Timer> expiry_;
  std::set<Timer> refresh_due_;
  std::unordered_map<std::string, std::set<RecordId>> by_host_;
  std::set<std::pair<std::size_t, std::string>> host_sizes_;  // (records held, host)
  // SRV targets: host name key to the instances whose cached SRV records point there, once per
  // record. Addresses are kept only for names in here.
  std::unordered_map<std::string, std::multiset<std::string>> srv_targets_;

  std::map<std::string, Browse> browses_;
  std::unordered_map<std::string, Instance> instances_;
  // Full names as events report them, lower-cased, to instance keys (labels may hold dots, so
  // two instances can share one).
  std::unordered_map<std::string, std::set<std::string>> by_fullname_;
  std::set<std::pair<TimePoint, std::string>> instance_timers_;
  std::set<std::string> dirty_;  // instances whose records changed since the last update

  std::vector<std::vector<std::uint8_t>> outgoing_;
  std::vector<CoreEvent> events_;
};

}  // namespace zelvane::mdns

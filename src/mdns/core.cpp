#include "mdns/core.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "net/address.h"

namespace zelvane::mdns {
namespace {

constexpr Millis kGoodbyeDelay{1000};
constexpr Millis kFlushGrace{1000};
constexpr int kFollowUpQueries = 4;
constexpr std::uint16_t kMdnsPort = 5353;
constexpr std::size_t kKnownAnswerBudget = 1200;

std::string host_key(const IpAddress& ip) {
  return std::string(ip.is_v6 ? "6" : "4") +
         std::string(reinterpret_cast<const char*>(ip.bytes.data()), ip.is_v6 ? 16 : 4);
}

Millis ttl_millis(std::uint32_t ttl) { return Millis(std::int64_t{ttl} * 1000); }

// The instant of refresh query `stage` (0..3): 80, 85, 90 and 95 % of the TTL.
TimePoint refresh_at(TimePoint received, std::uint32_t ttl, int stage) {
  return received + Millis(std::int64_t{ttl} * 10 * (80 + 5 * stage));
}

const DnsName* ptr_target(const ResourceRecord& rr) { return &rr.data.target; }

}  // namespace

std::optional<std::optional<std::string>> find_txt(const std::vector<TxtProperty>& txt,
                                                   std::string_view key) {
  for (const auto& p : txt) {
    if (ascii_iequal(p.key, key)) return p.value;
  }
  return std::nullopt;
}

void MdnsCore::browse(const DnsName& service_type, TimePoint now) {
  const std::string key = service_type.key();
  events_.push_back({key, BrowseStarted{service_type.to_string()}});
  auto [it, added] = browses_.try_emplace(key, Browse{service_type, now, Millis{0}});
  if (!added) {
    // A further stream for a type already browsed learns what is known now.
    for (const auto& [_, inst] : instances_) {
      if (inst.service_key == key && inst.reported) events_.push_back({key, *inst.reported});
    }
  }
  update(now);
}

void MdnsCore::verify(std::string_view fullname, Millis limit, TimePoint now) {
  auto it = std::find_if(instances_.begin(), instances_.end(), [&](const auto& entry) {
    return ascii_iequal(entry.second.name.to_string(), fullname);
  });
  if (it == instances_.end()) return;
  Instance& inst = it->second;
  // A request while one is pending must not push the pending deadline out, or frequent requests
  // would keep a dead instance alive for ever.
  if (inst.verify_deadline) {
    inst.verify_deadline = std::min(*inst.verify_deadline, now + limit);
    return;
  }
  inst.verify_start = now;
  inst.verify_deadline = now + limit;
  inst.verify_queries.clear();
  for (Millis at : {Millis{0}, Millis{1000}, Millis{3000}}) {
    if (at < limit) inst.verify_queries.push_back(now + at);
  }
  update(now);
}

void MdnsCore::restart_queries(TimePoint now) {
  for (auto& [_, b] : browses_) {
    b.next_query = now;
    b.interval = Millis{0};
  }
  for (auto& [_, inst] : instances_) {
    inst.queries = 0;
    inst.next_query = now;
  }
  update(now);
}

void MdnsCore::on_packet(std::span<const std::uint8_t> packet, const PacketOrigin& origin,
                         TimePoint now) {
  auto msg = parse_message(packet);
  if (!msg) return;
  const unsigned opcode = (msg->flags >> 11) & 0xF;
  const unsigned rcode = msg->flags & 0xF;
  // Queries (ours looped back included) carry nothing to learn; answers come from port 5353.
  if (!msg->is_response() || opcode != 0 || rcode != 0 || origin.source_port != kMdnsPort) return;
  for (const auto* section : {&msg->answers, &msg->additionals}) {
    for (const auto& rr : *section) add_record(rr, origin, now);
  }
  update(now);
}

void MdnsCore::add_record(const ResourceRecord& rr, const PacketOrigin& origin, TimePoint now) {
  if (rr.rclass != kClassIn) return;
  if (rr.type != kTypePtr && rr.type != kTypeSrv && rr.type != kTypeTxt && rr.type != kTypeA &&
      rr.type != kTypeAaaa) {
    return;
  }
  std::uint32_t scope = 0;
  if (rr.type == kTypeAaaa && is_link_local_v6(rr.data.address)) {
    scope = origin.interface_index;
  }
  if (rr.cache_flush && rr.ttl != 0) {
    // The sender says this is the whole set: older others go, but not those of the same burst.
    for (auto& c : records_) {
      if (c.rr.type == rr.type && c.rr.name.equals(rr.name) && !c.rr.same_record(rr) &&
          now - c.received > kFlushGrace) {
        c.expires = std::min(c.expires, now + kGoodbyeDelay);
        c.refresh_stage = 4;
      }
    }
  }
  for (auto& c : records_) {
    if (c.scope_id != scope || !c.rr.same_record(rr)) continue;
    if (rr.ttl == 0) {
      c.expires = std::min(c.expires, now + kGoodbyeDelay);
      c.refresh_stage = 4;
    } else {
      c.rr.ttl = rr.ttl;
      c.rr.cache_flush = rr.cache_flush;
      c.received = now;
      c.expires = now + ttl_millis(rr.ttl);
      c.refresh_stage = 0;
    }
    return;
  }
  if (rr.ttl == 0) return;
  const std::string host = host_key(origin.source);
  const auto from_host = std::count_if(records_.begin(), records_.end(),
                                       [&](const Cached& c) { return c.host_key == host; });
  if (records_.size() >= kMaxRecords || static_cast<std::size_t>(from_host) >= kMaxRecordsPerHost) {
    return;
  }
  records_.push_back(Cached{rr, scope, host, now, now + ttl_millis(rr.ttl), 0});
}

void MdnsCore::tick(TimePoint now) { update(now); }

void MdnsCore::update(TimePoint now) {
  std::vector<Question> questions;
  expire(now);
  check_verifications(now, questions);
  reconcile(now, questions);
  refresh(now, questions);
  send_browse_queries(now);
  if (!questions.empty()) queue(std::move(questions));
}

void MdnsCore::expire(TimePoint now) {
  std::erase_if(records_, [&](const Cached& c) { return c.expires <= now; });
}

bool MdnsCore::in_use(const Cached& c) const {
  const std::string key = c.rr.name.key();
  switch (c.rr.type) {
    case kTypePtr:
      return browses_.contains(key);
    case kTypeSrv:
    case kTypeTxt:
      return instances_.contains(key);
    default:
      for (const auto& s : records_) {
        if (s.rr.type != kTypeSrv || !instances_.contains(s.rr.name.key())) continue;
        if (s.rr.data.srv.target.equals(c.rr.name)) return true;
      }
      return false;
  }
}

void MdnsCore::refresh(TimePoint now, std::vector<Question>& questions) {
  for (auto& c : records_) {
    if (c.refresh_stage >= 4 || now < refresh_at(c.received, c.rr.ttl, c.refresh_stage)) continue;
    if (!in_use(c)) continue;
    while (c.refresh_stage < 4 && now >= refresh_at(c.received, c.rr.ttl, c.refresh_stage)) {
      ++c.refresh_stage;
    }
    questions.push_back({c.rr.name, c.rr.type, kClassIn, false});
  }
}

void MdnsCore::drop_instance_records(const DnsName& instance) {
  std::erase_if(records_, [&](const Cached& c) {
    if (c.rr.type == kTypePtr) {
      const DnsName* target = ptr_target(c.rr);
      return target && target->equals(instance);
    }
    return (c.rr.type == kTypeSrv || c.rr.type == kTypeTxt) && c.rr.name.equals(instance);
  });
}

void MdnsCore::check_verifications(TimePoint now, std::vector<Question>& questions) {
  for (auto& [key, inst] : instances_) {
    if (!inst.verify_deadline) continue;
    const bool answered = std::any_of(records_.begin(), records_.end(), [&](const Cached& c) {
      return (c.rr.type == kTypeSrv || c.rr.type == kTypeTxt) && c.received > *inst.verify_start &&
             c.rr.name.equals(inst.name);
    });
    if (answered) {
      inst.verify_deadline.reset();
      inst.verify_queries.clear();
      continue;
    }
    if (now >= *inst.verify_deadline) {
      inst.verify_deadline.reset();
      inst.verify_queries.clear();
      drop_instance_records(inst.name);  // reconcile reports it removed
      continue;
    }
    if (!inst.verify_queries.empty() && now >= inst.verify_queries.front()) {
      while (!inst.verify_queries.empty() && now >= inst.verify_queries.front()) {
        inst.verify_queries.erase(inst.verify_queries.begin());
      }
      questions.push_back({inst.name, kTypeSrv, kClassIn, false});
      questions.push_back({inst.name, kTypeTxt, kClassIn, false});
    }
  }
}

std::optional<InstanceResolved> MdnsCore::resolve(const Instance& inst) const {
  const Cached* srv = nullptr;
  const Cached* txt = nullptr;
  for (const auto& c : records_) {
    if (!c.rr.name.equals(inst.name)) continue;
    if (c.rr.type == kTypeSrv) {
      if (!srv || c.rr.data.srv.priority < srv->rr.data.srv.priority) {
        srv = &c;
      }
    } else if (c.rr.type == kTypeTxt) {
      if (!txt || c.received >= txt->received) txt = &c;  // a changed TXT wins over the old one
    }
  }
  if (!srv || !txt) return std::nullopt;
  const SrvData& sd = srv->rr.data.srv;
  InstanceResolved out;
  out.service_type = browses_.at(inst.service_key).type.to_string();
  out.fullname = inst.name.to_string();
  out.host = sd.target.to_string();
  out.port = sd.port;
  out.txt = txt_properties(txt->rr.data.txt);
  for (const auto& c : records_) {
    if ((c.rr.type == kTypeA || c.rr.type == kTypeAaaa) && c.rr.name.equals(sd.target)) {
      out.addresses.push_back({c.rr.data.address, c.scope_id});
    }
  }
  if (out.addresses.empty()) return std::nullopt;
  auto order = [](const ResolvedAddress& a, const ResolvedAddress& b) {
    return std::tie(a.ip.is_v6, a.ip.bytes, a.scope_id) < std::tie(b.ip.is_v6, b.ip.bytes, b.scope_id);
  };
  std::sort(out.addresses.begin(), out.addresses.end(), order);
  out.addresses.erase(std::unique(out.addresses.begin(), out.addresses.end()), out.addresses.end());
  return out;
}

void MdnsCore::reconcile(TimePoint now, std::vector<Question>& questions) {
  std::set<std::string> live;
  for (const auto& c : records_) {
    if (c.rr.type != kTypePtr) continue;
    const std::string type_key = c.rr.name.key();
    if (!browses_.contains(type_key)) continue;
    const DnsName& target = *ptr_target(c.rr);
    const std::string key = target.key();
    live.insert(key);
    if (!instances_.contains(key)) {
      Instance inst;
      inst.name = target;
      inst.service_key = type_key;
      inst.next_query = now;
      instances_.emplace(key, std::move(inst));
    }
  }
  for (auto it = instances_.begin(); it != instances_.end();) {
    if (live.contains(it->first)) {
      ++it;
      continue;
    }
    if (it->second.reported) {
      events_.push_back({it->second.service_key,
                         InstanceRemoved{browses_.at(it->second.service_key).type.to_string(),
                                         it->second.reported->fullname}});
    }
    it = instances_.erase(it);
  }
  for (auto& [key, inst] : instances_) {
    auto resolved = resolve(inst);
    if (resolved) {
      if (resolved != inst.reported) {
        inst.reported = resolved;
        events_.push_back({inst.service_key, std::move(*resolved)});
      }
      inst.queries = 0;
      continue;
    }
    bool have_srv = false, have_txt = false, have_addr = false;
    const DnsName* target = nullptr;
    for (const auto& c : records_) {
      if (!c.rr.name.equals(inst.name)) continue;
      if (c.rr.type == kTypeSrv) {
        have_srv = true;
        target = &c.rr.data.srv.target;
      }
      have_txt |= c.rr.type == kTypeTxt;
    }
    if (target) {
      for (const auto& c : records_) {
        have_addr |= (c.rr.type == kTypeA || c.rr.type == kTypeAaaa) && c.rr.name.equals(*target);
      }
    }
    // Something new arrived but not all: ask for the rest now rather than on the back-off.
    std::string missing = std::string{have_srv, have_txt, have_addr} + (target ? target->key() : "");
    if (missing != inst.missing) {
      inst.missing = std::move(missing);
      inst.queries = 0;
      inst.query_interval = Millis{0};
      inst.next_query = now;
    }
    if (inst.queries >= kFollowUpQueries || now < inst.next_query) continue;
    if (!have_srv) questions.push_back({inst.name, kTypeSrv, kClassIn, false});
    if (!have_txt) questions.push_back({inst.name, kTypeTxt, kClassIn, false});
    if (target && !have_addr) {
      questions.push_back({*target, kTypeA, kClassIn, false});
      questions.push_back({*target, kTypeAaaa, kClassIn, false});
    }
    ++inst.queries;
    inst.query_interval = inst.query_interval == Millis{0} ? Millis{1000} : inst.query_interval * 2;
    inst.next_query = now + inst.query_interval;
  }
}

void MdnsCore::send_browse_queries(TimePoint now) {
  for (auto& [key, b] : browses_) {
    if (now < b.next_query) continue;
    // Answers we already hold with more than half their TTL left need not be sent again.
    std::vector<ResourceRecord> known;
    std::size_t budget = kKnownAnswerBudget;
    for (const auto& c : records_) {
      if (c.rr.type != kTypePtr || c.rr.name.key() != key) continue;
      if (c.expires - now <= ttl_millis(c.rr.ttl) / 2) continue;
      const std::size_t size = c.rr.name.wire_length() + ptr_target(c.rr)->wire_length() + 10;
      if (size > budget) break;
      budget -= size;
      ResourceRecord rr = c.rr;
      rr.cache_flush = false;
      rr.ttl = static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::seconds>(c.expires - now).count());
      known.push_back(std::move(rr));
    }
    queue({{b.type, kTypePtr, kClassIn, false}}, std::move(known));
    b.interval = b.interval == Millis{0} ? kFirstBrowseInterval
                                         : std::min(b.interval * 2, kMaxBrowseInterval);
    b.next_query = now + b.interval;
  }
}

void MdnsCore::queue(std::vector<Question> questions, std::vector<ResourceRecord> known) {
  DnsMessage msg;
  std::set<std::pair<std::string, std::uint16_t>> seen;
  for (auto& q : questions) {
    if (seen.insert({q.name.key(), q.type}).second) msg.questions.push_back(std::move(q));
  }
  msg.answers = std::move(known);
  outgoing_.push_back(encode_message(msg));
}

TimePoint MdnsCore::next_wakeup(TimePoint now) const {
  TimePoint next = now + std::chrono::minutes(1);
  for (const auto& c : records_) {
    next = std::min(next, c.expires);
    if (c.refresh_stage < 4 && in_use(c)) {
      next = std::min(next, refresh_at(c.received, c.rr.ttl, c.refresh_stage));
    }
  }
  for (const auto& [_, b] : browses_) next = std::min(next, b.next_query);
  for (const auto& [_, inst] : instances_) {
    if (!inst.reported && inst.queries < kFollowUpQueries) next = std::min(next, inst.next_query);
    if (inst.verify_deadline) next = std::min(next, *inst.verify_deadline);
    if (!inst.verify_queries.empty()) next = std::min(next, inst.verify_queries.front());
  }
  return std::max(next, now);
}

std::vector<std::vector<std::uint8_t>> MdnsCore::take_outgoing() { return std::exchange(outgoing_, {}); }
std::vector<CoreEvent> MdnsCore::take_events() { return std::exchange(events_, {}); }

}  // namespace zelvane::mdns

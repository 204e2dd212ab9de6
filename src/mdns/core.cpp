#include "mdns/core.h"

#include <algorithm>
#include <iterator>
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
constexpr std::size_t kHeaderBytes = 12;

std::string host_key(const IpAddress& ip) {
  return std::string(ip.is_v6 ? "6" : "4") +
         std::string(reinterpret_cast<const char*>(ip.bytes.data()), ip.is_v6 ? 16 : 4);
}

Millis ttl_millis(std::uint32_t ttl) { return Millis(std::int64_t{ttl} * 1000); }

// The instant of refresh query `stage` (0..3): 80, 85, 90 and 95 % of the TTL.
TimePoint refresh_at(TimePoint received, std::uint32_t ttl, int stage) {
  return received + Millis(std::int64_t{ttl} * 10 * (80 + 5 * stage));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xFF);
}

// A name key never holds a zero length, so the zero after it ends it.
std::string typed_key(const std::string& name_key, std::uint16_t type) {
  std::string out = name_key;
  out += '\0';
  put16(out, type);
  return out;
}

// What same_record compares, plus the scope, as one map key.
std::string identity(const ResourceRecord& rr, const std::string& name_key, std::uint32_t scope) {
  std::string out = typed_key(name_key, rr.type);
  put16(out, static_cast<std::uint16_t>(scope >> 16));
  put16(out, static_cast<std::uint16_t>(scope & 0xFFFF));
  switch (rr.type) {
    case kTypePtr:
      out += rr.data.target.key();
      break;
    case kTypeSrv:
      put16(out, rr.data.srv.priority);
      put16(out, rr.data.srv.weight);
      put16(out, rr.data.srv.port);
      out += rr.data.srv.target.key();
      break;
    case kTypeTxt:
      for (const auto& s : rr.data.txt) {
        put16(out, static_cast<std::uint16_t>(s.size()));
        out += s;
      }
      break;
    default:
      out += rr.data.address.is_v6 ? '6' : '4';
      out.append(reinterpret_cast<const char*>(rr.data.address.bytes.data()), 16);
      break;
  }
  return out;
}

// A record is wanted through another: an SRV or TXT through the PTR that names its instance, an
// address through the SRV that points at its name. A packet's records are taken in this order,
// so they are kept whatever order they came in.
int stage_of(std::uint16_t type) {
  switch (type) {
    case kTypePtr:
      return 0;
    case kTypeSrv:
    case kTypeTxt:
      return 1;
    case kTypeA:
    case kTypeAaaa:
      return 2;
    default:
      return -1;
  }
}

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
  auto names = by_fullname_.find(ascii_lower(fullname));
  if (names == by_fullname_.end()) return;
  Instance& inst = instances_.at(*names->second.begin());
  // A request while one is pending must not push the pending deadline out, or frequent requests
  // would keep a dead instance alive for ever.
  if (inst.verify_deadline) {
    inst.verify_deadline = std::min(*inst.verify_deadline, now + limit);
    reschedule(inst);
    return;
  }
  inst.verify_start = now;
  inst.verify_deadline = now + limit;
  inst.verify_queries.clear();
  for (Millis at : {Millis{0}, Millis{1000}, Millis{3000}}) {
    if (at < limit) inst.verify_queries.push_back(now + at);
  }
  reschedule(inst);
}

void MdnsCore::restart_queries(TimePoint now) {
  for (auto& [_, b] : browses_) {
    b.next_query = now;
    b.interval = Millis{0};
  }
  for (auto& [key, inst] : instances_) {
    inst.queries = 0;
    inst.next_query = now;
    mark(key);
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
  for (int stage = 0; stage < 3; ++stage) {
    for (const auto* section : {&msg->answers, &msg->additionals}) {
      for (const auto& rr : *section) {
        if (stage_of(rr.type) == stage) add_record(rr, origin, now);
      }
    }
  }
  update(now);
}

bool MdnsCore::wanted(const ResourceRecord& rr, const std::string& name_key) const {
  switch (rr.type) {
    case kTypePtr:
      return browses_.contains(name_key);
    case kTypeSrv:
    case kTypeTxt: {
      auto it = instances_.find(name_key);
      return it != instances_.end() && !it->second.ptrs.empty();
    }
    case kTypeA:
    case kTypeAaaa:
      return srv_targets_.contains(name_key);
    default:
      return false;
  }
}

void MdnsCore::add_record(const ResourceRecord& rr, const PacketOrigin& origin, TimePoint now) {
  if (rr.rclass != kClassIn) return;
  const std::string name_key = rr.name.key();
  if (!wanted(rr, name_key)) return;
  std::uint32_t scope = 0;
  if (rr.type == kTypeAaaa && is_link_local_v6(rr.data.address)) {
    scope = origin.interface_index;
  }
  if (rr.cache_flush && rr.ttl != 0) {
    // The sender says this is the whole set: older others go, but not those of the same burst.
    if (const auto* same = find(name_key, rr.type)) {
      for (RecordId id : *same) {
        Cached& c = records_.at(id);
        if (c.rr.same_record(rr) || now - c.received <= kFlushGrace) continue;
        unschedule(id, c);
        c.expires = std::min(c.expires, now + kGoodbyeDelay);
        c.refresh_stage = 4;
        schedule(id, c);
      }
    }
  }
  std::string id_key = identity(rr, name_key, scope);
  if (auto known = by_identity_.find(id_key); known != by_identity_.end()) {
    const RecordId id = known->second;
    Cached& c = records_.at(id);
    unschedule(id, c);
    if (rr.ttl == 0) {
      c.expires = std::min(c.expires, now + kGoodbyeDelay);
      c.refresh_stage = 4;
    } else {
      c.rr.ttl = rr.ttl;
      c.rr.cache_flush = rr.cache_flush;
      c.received = now;
      c.expires = now + ttl_millis(rr.ttl);
      c.refresh_stage = 0;
      // A fresh SRV or TXT answers a verification, and the newest TXT is the one that counts.
      if (rr.type == kTypeSrv || rr.type == kTypeTxt) mark(name_key);
    }
    schedule(id, c);
    return;
  }
  if (rr.ttl == 0) return;
  const std::string host = host_key(origin.source);
  if (auto held = by_host_.find(host);
      held != by_host_.end() && held->second.size() >= kMaxRecordsPerHost) {
    return;
  }
  if (records_.size() >= kMaxRecords) {
    make_room();
    if (!wanted(rr, name_key)) return;  // what made room may have been what wanted it
  }
  insert_record(Cached{rr, name_key, std::move(id_key), scope, host, now, now + ttl_millis(rr.ttl), 0},
                now);
}

void MdnsCore::insert_record(Cached c, TimePoint now) {
  const RecordId id = next_id_++;
  by_name_[typed_key(c.name_key, c.rr.type)].insert(id);
  by_identity_.emplace(c.identity, id);
  auto& held = by_host_[c.host_key];
  host_sizes_.erase({held.size(), c.host_key});
  held.insert(id);
  host_sizes_.insert({held.size(), c.host_key});
  if (c.rr.type == kTypePtr) {
    const std::string key = c.rr.data.target.key();
    auto [it, added] = instances_.try_emplace(key);
    Instance& inst = it->second;
    if (added) {
      inst.name = c.rr.data.target;
      inst.key = key;
      inst.service_key = c.name_key;
      inst.next_query = now;
      by_fullname_[ascii_lower(inst.name.to_string())].insert(key);
    }
    inst.ptrs.insert(id);
  } else if (c.rr.type == kTypeSrv) {
    srv_targets_[c.rr.data.srv.target.key()].insert(c.name_key);
  }
  touch(c);
  const Cached& stored = records_.emplace(id, std::move(c)).first->second;
  schedule(id, stored);
}

void MdnsCore::remove_record(RecordId id) {
  auto it = records_.find(id);
  if (it == records_.end()) return;
  unschedule(id, it->second);
  const Cached c = std::move(it->second);
  records_.erase(it);
  if (auto same = by_name_.find(typed_key(c.name_key, c.rr.type)); same != by_name_.end()) {
    same->second.erase(id);
    if (same->second.empty()) by_name_.erase(same);
  }
  by_identity_.erase(c.identity);
  if (auto held = by_host_.find(c.host_key); held != by_host_.end()) {
    host_sizes_.erase({held->second.size(), c.host_key});
    held->second.erase(id);
    if (held->second.empty()) {
      by_host_.erase(held);
    } else {
      host_sizes_.insert({held->second.size(), c.host_key});
    }
  }
  if (c.rr.type == kTypePtr) {
    if (auto inst = instances_.find(c.rr.data.target.key()); inst != instances_.end()) {
      inst->second.ptrs.erase(id);
    }
  } else if (c.rr.type == kTypeSrv) {
    const std::string target = c.rr.data.srv.target.key();
    if (auto t = srv_targets_.find(target); t != srv_targets_.end()) {
      if (auto one = t->second.find(c.name_key); one != t->second.end()) t->second.erase(one);
      if (t->second.empty()) {
        // Nothing points at the name any more, so its addresses serve nobody.
        srv_targets_.erase(t);
        remove_all(target, kTypeA);
        remove_all(target, kTypeAaaa);
      }
    }
  }
  touch(c);
}

void MdnsCore::remove_all(const std::string& name_key, std::uint16_t type) {
  auto it = by_name_.find(typed_key(name_key, type));
  if (it == by_name_.end()) return;
  const std::set<RecordId> ids = it->second;
  for (RecordId id : ids) remove_record(id);
}

void MdnsCore::make_room() {
  if (host_sizes_.empty()) return;
  const std::string victim = host_sizes_.rbegin()->second;
  remove_record(*by_host_.at(victim).begin());
}

void MdnsCore::unschedule(RecordId id, const Cached& c) {
  // One descent each; erase by key would look for a range.
  if (auto it = expiry_.find({c.expires, id}); it != expiry_.end()) expiry_.erase(it);
  if (c.refresh_stage < 4) {
    auto it = refresh_due_.find({refresh_at(c.received, c.rr.ttl, c.refresh_stage), id});
    if (it != refresh_due_.end()) refresh_due_.erase(it);
  }
}

void MdnsCore::schedule(RecordId id, const Cached& c) {
  expiry_.insert({c.expires, id});
  if (c.refresh_stage < 4) refresh_due_.insert({refresh_at(c.received, c.rr.ttl, c.refresh_stage), id});
}

const std::set<MdnsCore::RecordId>* MdnsCore::find(const std::string& name_key,
                                                   std::uint16_t type) const {
  auto it = by_name_.find(typed_key(name_key, type));
  return it == by_name_.end() ? nullptr : &it->second;
}

void MdnsCore::touch(const Cached& c) {
  switch (c.rr.type) {
    case kTypePtr:
      mark(c.rr.data.target.key());
      break;
    case kTypeSrv:
    case kTypeTxt:
      mark(c.name_key);
      break;
    default:
      if (auto it = srv_targets_.find(c.name_key); it != srv_targets_.end()) {
        for (const auto& key : it->second) mark(key);
      }
      break;
  }
}

void MdnsCore::mark(const std::string& instance_key) {
  if (instances_.contains(instance_key)) dirty_.insert(instance_key);
}

void MdnsCore::tick(TimePoint now) { update(now); }

void MdnsCore::update(TimePoint now) {
  std::vector<Question> questions;
  expire(now);
  while (!instance_timers_.empty() && instance_timers_.begin()->first <= now) {
    const std::string key = instance_timers_.begin()->second;
    instance_timers_.erase(instance_timers_.begin());
    instances_.at(key).timer.reset();
    dirty_.insert(key);
  }
  // Verifications first: one that runs out drops the instance's records, and it goes below.
  std::set<std::string> work = std::exchange(dirty_, {});
  for (const auto& key : work) {
    if (auto it = instances_.find(key); it != instances_.end()) {
      check_verification(it->second, now, questions);
    }
  }
  work.merge(dirty_);
  dirty_.clear();
  // Instances no PTR names any more are reported removed before the others resolve.
  for (auto it = work.begin(); it != work.end();) {
    it = drop_if_unnamed(*it) ? work.erase(it) : std::next(it);
  }
  work.merge(dirty_);  // sharers of the addresses the dropped SRV records took with them
  dirty_.clear();
  for (const auto& key : work) {
    auto it = instances_.find(key);
    if (it == instances_.end()) continue;
    reconcile(it->second, now, questions);
    reschedule(it->second);
  }
  refresh(now, questions);
  send_browse_queries(now);
  if (!questions.empty()) queue(std::move(questions));
}

void MdnsCore::expire(TimePoint now) {
  while (!expiry_.empty() && expiry_.begin()->first <= now) remove_record(expiry_.begin()->second);
}

void MdnsCore::refresh(TimePoint now, std::vector<Question>& questions) {
  // Every cached record is in use: nothing stays once what wanted it has gone.
  while (!refresh_due_.empty() && refresh_due_.begin()->first <= now) {
    const RecordId id = refresh_due_.begin()->second;
    Cached& c = records_.at(id);
    unschedule(id, c);
    while (c.refresh_stage < 4 && now >= refresh_at(c.received, c.rr.ttl, c.refresh_stage)) {
      ++c.refresh_stage;
    }
    schedule(id, c);
    questions.push_back({c.rr.name, c.rr.type, kClassIn, false});
  }
}

void MdnsCore::drop_instance_records(const Instance& inst) {
  const std::set<RecordId> ptrs = inst.ptrs;
  for (RecordId id : ptrs) remove_record(id);
  remove_all(inst.key, kTypeSrv);
  remove_all(inst.key, kTypeTxt);
}

void MdnsCore::check_verification(Instance& inst, TimePoint now, std::vector<Question>& questions) {
  if (!inst.verify_deadline) return;
  bool answered = false;
  for (std::uint16_t type : {kTypeSrv, kTypeTxt}) {
    if (const auto* ids = find(inst.key, type)) {
      for (RecordId id : *ids) answered |= records_.at(id).received > *inst.verify_start;
    }
  }
  if (answered) {
    inst.verify_deadline.reset();
    inst.verify_queries.clear();
    return;
  }
  if (now >= *inst.verify_deadline) {
    inst.verify_deadline.reset();
    inst.verify_queries.clear();
    drop_instance_records(inst);  // the instance is reported removed below
    return;
  }
  if (!inst.verify_queries.empty() && now >= inst.verify_queries.front()) {
    while (!inst.verify_queries.empty() && now >= inst.verify_queries.front()) {
      inst.verify_queries.erase(inst.verify_queries.begin());
    }
    questions.push_back({inst.name, kTypeSrv, kClassIn, false});
    questions.push_back({inst.name, kTypeTxt, kClassIn, false});
  }
}

bool MdnsCore::drop_if_unnamed(const std::string& key) {
  auto it = instances_.find(key);
  if (it == instances_.end()) return true;
  Instance& inst = it->second;
  if (!inst.ptrs.empty()) return false;
  if (inst.reported) {
    events_.push_back({inst.service_key, InstanceRemoved{browses_.at(inst.service_key).type.to_string(),
                                                         inst.reported->fullname}});
  }
  if (inst.timer) instance_timers_.erase({*inst.timer, key});
  if (auto names = by_fullname_.find(ascii_lower(inst.name.to_string())); names != by_fullname_.end()) {
    names->second.erase(key);
    if (names->second.empty()) by_fullname_.erase(names);
  }
  // Its SRV and TXT served only it; addresses go with the last SRV that points at them.
  remove_all(key, kTypeSrv);
  remove_all(key, kTypeTxt);
  instances_.erase(key);
  return true;
}

const MdnsCore::Cached* MdnsCore::best_srv(const Instance& inst) const {
  const Cached* srv = nullptr;
  if (const auto* ids = find(inst.key, kTypeSrv)) {
    for (RecordId id : *ids) {
      const Cached& c = records_.at(id);
      if (!srv || c.rr.data.srv.priority < srv->rr.data.srv.priority) srv = &c;
    }
  }
  return srv;
}

std::optional<InstanceResolved> MdnsCore::resolve(const Instance& inst) const {
  const Cached* srv = best_srv(inst);
  const Cached* txt = nullptr;
  if (const auto* ids = find(inst.key, kTypeTxt)) {
    for (RecordId id : *ids) {
      const Cached& c = records_.at(id);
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
  const std::string target = sd.target.key();
  for (std::uint16_t type : {kTypeA, kTypeAaaa}) {
    if (const auto* ids = find(target, type)) {
      for (RecordId id : *ids) {
        const Cached& c = records_.at(id);
        out.addresses.push_back({c.rr.data.address, c.scope_id});
      }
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

void MdnsCore::reconcile(Instance& inst, TimePoint now, std::vector<Question>& questions) {
  auto resolved = resolve(inst);
  inst.complete = resolved.has_value();
  if (resolved) {
    if (resolved != inst.reported) {
      inst.reported = resolved;
      events_.push_back({inst.service_key, std::move(*resolved)});
    }
    inst.queries = 0;
    return;
  }
  const Cached* srv = best_srv(inst);
  const DnsName* target = srv ? &srv->rr.data.srv.target : nullptr;
  const bool have_srv = srv != nullptr;
  const bool have_txt = find(inst.key, kTypeTxt) != nullptr;
  bool have_addr = false;
  if (target) {
    const std::string target_key = target->key();
    have_addr = find(target_key, kTypeA) || find(target_key, kTypeAaaa);
  }
  // Something new arrived but not all: ask for the rest now rather than on the back-off.
  std::string missing = std::string{have_srv, have_txt, have_addr} + (target ? target->key() : "");
  if (missing != inst.missing) {
    inst.missing = std::move(missing);
    inst.queries = 0;
    inst.query_interval = Millis{0};
    inst.next_query = now;
  }
  if (inst.queries >= kFollowUpQueries || now < inst.next_query) return;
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

void MdnsCore::reschedule(Instance& inst) {
  if (inst.timer) instance_timers_.erase({*inst.timer, inst.key});
  inst.timer.reset();
  auto take = [&](TimePoint at) { inst.timer = inst.timer ? std::min(*inst.timer, at) : at; };
  if (!inst.complete && inst.queries < kFollowUpQueries) take(inst.next_query);
  if (inst.verify_deadline) take(*inst.verify_deadline);
  if (!inst.verify_queries.empty()) take(inst.verify_queries.front());
  if (inst.timer) instance_timers_.insert({*inst.timer, inst.key});
}

void MdnsCore::send_browse_queries(TimePoint now) {
  for (auto& [key, b] : browses_) {
    if (now < b.next_query) continue;
    // Answers we already hold with more than half their TTL left need not be sent again.
    std::vector<ResourceRecord> known;
    std::size_t budget = kKnownAnswerBudget;
    if (const auto* ids = find(key, kTypePtr)) {
      for (RecordId id : *ids) {
        const Cached& c = records_.at(id);
        if (c.expires - now <= ttl_millis(c.rr.ttl) / 2) continue;
        const std::size_t size = c.rr.name.wire_length() + c.rr.data.target.wire_length() + 10;
        if (size > budget) break;
        budget -= size;
        ResourceRecord rr = c.rr;
        rr.cache_flush = false;
        rr.ttl = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::seconds>(c.expires - now).count());
        known.push_back(std::move(rr));
      }
    }
    queue({{b.type, kTypePtr, kClassIn, false}}, std::move(known));
    b.interval = b.interval == Millis{0} ? kFirstBrowseInterval
                                         : std::min(b.interval * 2, kMaxBrowseInterval);
    b.next_query = now + b.interval;
  }
}

void MdnsCore::queue(std::vector<Question> questions, std::vector<ResourceRecord> known) {
  std::set<std::pair<std::string, std::uint16_t>> seen;
  DnsMessage msg;
  std::size_t size = kHeaderBytes;
  for (auto& q : questions) {
    if (!seen.insert({q.name.key(), q.type}).second) continue;
    const std::size_t q_size = q.name.wire_length() + 4;
    if (!msg.questions.empty() && size + q_size > kHeaderBytes + kMaxQuestionBytes) {
      outgoing_.push_back(encode_message(msg));
      msg.questions.clear();
      size = kHeaderBytes;
    }
    msg.questions.push_back(std::move(q));
    size += q_size;
  }
  msg.answers = std::move(known);
  outgoing_.push_back(encode_message(msg));
}

TimePoint MdnsCore::next_wakeup(TimePoint now) const {
  TimePoint next = now + std::chrono::minutes(1);
  if (!expiry_.empty()) next = std::min(next, expiry_.begin()->first);
  if (!refresh_due_.empty()) next = std::min(next, refresh_due_.begin()->first);
  if (!instance_timers_.empty()) next = std::min(next, instance_timers_.begin()->first);
  for (const auto& [_, b] : browses_) next = std::min(next, b.next_query);
  return std::max(next, now);
}

std::vector<std::vector<std::uint8_t>> MdnsCore::take_outgoing() { return std::exchange(outgoing_, {}); }
std::vector<CoreEvent> MdnsCore::take_events() { return std::exchange(events_, {}); }

}  // namespace zelvane::mdns

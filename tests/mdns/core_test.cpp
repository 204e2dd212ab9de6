#include "mdns/core.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "mdns/busy_link.h"

namespace zelvane::mdns {
namespace {

using namespace std::chrono_literals;

const char* kType = "_dravilen-secure._tcp.local.";
const char* kInstance = "Kitchen iPad._dravilen-secure._tcp.local.";
const char* kHost = "pad.local.";
const IpAddress kResponder = IpAddress::v4(192, 168, 1, 20);

DnsName name(const char* text) { return *parse_dns_name(text); }

ResourceRecord ptr(std::uint32_t ttl = 4500) {
  return {name(kType), kTypePtr, kClassIn, false, ttl, RecordData::of(name(kInstance))};
}
ResourceRecord srv(std::uint16_t port = 9014, std::uint32_t ttl = 120) {
  return {name(kInstance), kTypeSrv, kClassIn, true, ttl, RecordData::of(SrvData{0, 0, port, name(kHost)})};
}
ResourceRecord txt(TxtStrings strings = {"security=cert1", "id=abc"}, std::uint32_t ttl = 4500) {
  return {name(kInstance), kTypeTxt, kClassIn, true, ttl, RecordData::of(std::move(strings))};
}
ResourceRecord a(IpAddress ip = kResponder, std::uint32_t ttl = 120, bool flush = true) {
  return {name(kHost), kTypeA, kClassIn, flush, ttl, RecordData::of(ip)};
}
ResourceRecord aaaa(std::array<std::uint8_t, 16> bytes, std::uint32_t ttl = 120) {
  return {name(kHost), kTypeAaaa, kClassIn, true, ttl, RecordData::of(IpAddress::v6(bytes))};
}

std::vector<std::uint8_t> response(std::vector<ResourceRecord> records) {
  DnsMessage msg;
  msg.flags = kFlagResponse | 0x0400;
  msg.answers = std::move(records);
  return encode_message(msg);
}

// A core with a fake clock that starts at an arbitrary instant.
struct Fixture {
  MdnsCore core;
  TimePoint now = TimePoint{} + 1000h;
  PacketOrigin origin{kResponder, 5353, 7};

  void advance(Millis d) {
    // Step in small slices, as the engine thread would wake at least this often.
    const TimePoint end = now + d;
    while (now < end) {
      now = std::min(end, core.next_wakeup(now));
      core.tick(now);
      if (now < end && core.next_wakeup(now) <= now) now += 1ms;
    }
  }
  void receive(std::vector<ResourceRecord> records) {
    core.on_packet(response(std::move(records)), origin, now);
  }
  std::vector<InstanceResolved> resolved() {
    std::vector<InstanceResolved> out;
    for (auto& e : core.take_events()) {
      if (auto* r = std::get_if<InstanceResolved>(&e.event)) out.push_back(*r);
      if (std::holds_alternative<InstanceRemoved>(e.event)) ADD_FAILURE() << "unexpected removal";
    }
    return out;
  }
  std::vector<std::string> removed() {
    std::vector<std::string> out;
    for (auto& e : core.take_events()) {
      if (auto* r = std::get_if<InstanceRemoved>(&e.event)) out.push_back(r->fullname);
    }
    return out;
  }
  std::vector<DnsMessage> sent() {
    std::vector<DnsMessage> out;
    for (auto& p : core.take_outgoing()) out.push_back(*parse_message(p));
    return out;
  }
  void start() {
    core.browse(name(kType), now);
    core.take_events();
    core.take_outgoing();
  }
  void resolve_fully() {
    start();
    receive({ptr(), srv(), txt(), a()});
    ASSERT_EQ(resolved().size(), 1u);
    core.take_outgoing();
  }
};

bool asks(const std::vector<DnsMessage>& msgs, const char* qname, std::uint16_t type) {
  for (const auto& m : msgs) {
    for (const auto& q : m.questions) {
      if (q.name.equals(name(qname)) && q.type == type) return true;
    }
  }
  return false;
}

TEST(MdnsCore, BrowseQueriesBackOffAndNeverAskForUnicast) {
  Fixture f;
  f.core.browse(name(kType), f.now);
  const TimePoint t0 = f.now;
  std::vector<Millis> times;
  // The engine wakes at least once a minute, with or without a query due.
  for (int i = 0; i < 1000 && f.now - t0 <= 11'295s; ++i) {
    for (const auto& m : f.sent()) {
      ASSERT_EQ(m.questions.size(), 1u);
      EXPECT_EQ(m.questions[0].type, kTypePtr);
      EXPECT_FALSE(m.questions[0].unicast_response);
      EXPECT_FALSE(m.is_response());
      times.push_back(std::chrono::duration_cast<Millis>(f.now - t0));
    }
    f.advance(std::chrono::ceil<Millis>(f.core.next_wakeup(f.now) - f.now));
  }
  // Doubling from 1 s, until the interval would pass one hour: 2,048 s, then 3,600 s for good.
  const std::vector<Millis> want{0ms,       1000ms,    3000ms,    7000ms,    15000ms,
                                 31000ms,   63000ms,   127000ms,  255000ms,  511000ms,
                                 1023000ms, 2047000ms, 4095000ms, 7695000ms, 11295000ms};
  EXPECT_EQ(times, want);
}

TEST(MdnsCore, ResolvesFromOneResponseWithArrivalScopeOnLinkLocal) {
  Fixture f;
  f.start();
  const std::array<std::uint8_t, 16> link_local{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
  const std::array<std::uint8_t, 16> ula{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
  f.receive({ptr(), srv(), txt(), a(), aaaa(link_local), aaaa(ula)});
  auto events = f.resolved();
  ASSERT_EQ(events.size(), 1u);
  const auto& r = events[0];
  EXPECT_EQ(r.service_type, kType);
  EXPECT_EQ(r.fullname, kInstance);
  EXPECT_EQ(r.port, 9014);
  EXPECT_EQ(r.host, kHost);
  const std::vector<ResolvedAddress> want = {
      {kResponder, 0}, {IpAddress::v6(ula), 0}, {IpAddress::v6(link_local), 7}};
  EXPECT_EQ(r.addresses, want);
  EXPECT_EQ(find_txt(r.txt, "SECURITY"), std::optional<std::optional<std::string>>("cert1"));
  // The same answers again change nothing.
  f.receive({ptr(), srv(), txt(), a()});
  EXPECT_TRUE(f.resolved().empty());
}

TEST(MdnsCore, AsksForWhatIsMissing) {
  Fixture f;
  f.start();
  f.receive({ptr()});
  auto q = f.sent();
  EXPECT_TRUE(asks(q, kInstance, kTypeSrv));
  EXPECT_TRUE(asks(q, kInstance, kTypeTxt));
  f.receive({srv(), txt()});
  q = f.sent();
  EXPECT_TRUE(asks(q, kHost, kTypeA));
  EXPECT_TRUE(asks(q, kHost, kTypeAaaa));
  EXPECT_TRUE(f.resolved().empty());
  f.receive({a()});
  EXPECT_EQ(f.resolved().size(), 1u);
}

TEST(MdnsCore, KnownAnswersOnlyWhileMoreThanHalfTheTtlIsLeft) {
  Fixture f;
  f.resolve_fully();
  f.receive({ptr(100)});  // a short PTR TTL so the half-life comes before a browse query
  f.advance(1s);
  auto q = f.sent();
  ASSERT_FALSE(q.empty());
  ASSERT_EQ(q.back().answers.size(), 1u);
  EXPECT_TRUE(q.back().answers[0].same_record(ptr()));
  EXPECT_LE(q.back().answers[0].ttl, 100u);
  f.advance(62s);  // the browse query at 63 s finds 37 s of 100 left
  std::optional<DnsMessage> last_browse;
  for (auto& m : f.sent()) {
    if (m.questions.size() == 1 && m.questions[0].type == kTypePtr &&
        m.questions[0].name.equals(name(kType))) {
      last_browse = std::move(m);
    }
  }
  ASSERT_TRUE(last_browse);
  EXPECT_TRUE(last_browse->answers.empty());
}

TEST(MdnsCore, GoodbyeRemovesOneSecondLater) {
  Fixture f;
  f.resolve_fully();
  f.receive({ptr(0)});
  f.advance(999ms);
  EXPECT_TRUE(f.removed().empty());
  f.advance(1ms);
  EXPECT_EQ(f.removed(), std::vector<std::string>{kInstance});
}

TEST(MdnsCore, RefreshesBeforeExpiryAndRemovesWhenNobodyAnswers) {
  Fixture f;
  f.resolve_fully();
  f.advance(95s);  // SRV TTL 120: refresh queries at 96, 102, 108 and 114 s
  EXPECT_FALSE(asks(f.sent(), kInstance, kTypeSrv));
  int refreshes = 0;
  for (int s = 96; s < 120; ++s) {
    f.advance(1s);
    if (asks(f.sent(), kInstance, kTypeSrv)) ++refreshes;
  }
  EXPECT_EQ(refreshes, 4);
  // The SRV is gone; the PTR holds on until its own TTL, then the instance goes.
  f.advance(4400s);
  EXPECT_EQ(f.removed(), std::vector<std::string>{kInstance});
}

TEST(MdnsCore, AnsweredRefreshKeepsTheInstance) {
  Fixture f;
  f.resolve_fully();
  for (int i = 0; i < 5; ++i) {
    f.advance(100s);
    f.receive({srv(), a()});
  }
  f.core.take_outgoing();
  EXPECT_TRUE(f.resolved().empty());
}

TEST(MdnsCore, CacheFlushReplacesOlderAddressesAfterOneSecond) {
  Fixture f;
  f.resolve_fully();
  f.advance(5s);
  f.receive({a(IpAddress::v4(192, 168, 1, 21))});
  auto during = f.resolved();
  ASSERT_EQ(during.size(), 1u);  // both addresses while the old one lives out its second
  EXPECT_EQ(during[0].addresses.size(), 2u);
  f.advance(1s);
  auto after = f.resolved();
  ASSERT_EQ(after.size(), 1u);
  const std::vector<ResolvedAddress> want = {{IpAddress::v4(192, 168, 1, 21), 0}};
  EXPECT_EQ(after[0].addresses, want);
}

TEST(MdnsCore, RecordsOfOneBurstDoNotFlushEachOther) {
  Fixture f;
  f.start();
  f.receive({ptr(), srv(), txt(), a()});
  f.advance(500ms);
  f.receive({a(IpAddress::v4(192, 168, 1, 21))});
  f.advance(2s);
  auto events = f.resolved();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().addresses.size(), 2u);
}

TEST(MdnsCore, ChangedTxtResolvesAgain) {
  Fixture f;
  f.resolve_fully();
  f.advance(3s);
  f.receive({txt({"security=cert2", "id=abc"})});
  auto events = f.resolved();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(find_txt(events[0].txt, "security"), std::optional<std::optional<std::string>>("cert2"));
  f.advance(2s);
  EXPECT_TRUE(f.resolved().empty());  // the old TXT leaving changes nothing further
}

TEST(MdnsCore, VerifyWithoutAnswerRemovesAtTheLimit) {
  Fixture f;
  f.resolve_fully();
  f.core.verify("kitchen IPAD._dravilen-secure._tcp.local.", 10s, f.now);
  f.core.tick(f.now);
  EXPECT_TRUE(asks(f.sent(), kInstance, kTypeSrv));
  f.advance(5s);
  f.core.verify(kInstance, 10s, f.now);  // asking again does not move the deadline
  f.advance(4999ms);
  EXPECT_TRUE(f.removed().empty());
  f.advance(1ms);
  EXPECT_EQ(f.removed(), std::vector<std::string>{kInstance});
  // Gone from the cache too: the same PTR again resolves anew only once the rest arrives.
  f.receive({ptr()});
  EXPECT_TRUE(f.resolved().empty());
}

TEST(MdnsCore, VerifyAnsweredKeepsTheInstance) {
  Fixture f;
  f.resolve_fully();
  f.advance(1s);
  f.core.verify(kInstance, 10s, f.now);
  f.advance(200ms);
  f.receive({srv(), txt()});
  f.advance(20s);
  EXPECT_TRUE(f.removed().empty());
  f.core.verify("Unknown._dravilen-secure._tcp.local.", 10s, f.now);
  f.advance(11s);
  EXPECT_TRUE(f.removed().empty());
}

TEST(MdnsCore, IgnoresQueriesOtherPortsAndErrors) {
  Fixture f;
  f.start();
  DnsMessage query;
  query.answers = {ptr(), srv(), txt(), a()};  // known answers in someone's query
  f.core.on_packet(encode_message(query), f.origin, f.now);
  DnsMessage error;
  error.flags = kFlagResponse | 3;  // NXDOMAIN
  error.answers = query.answers;
  f.core.on_packet(encode_message(error), f.origin, f.now);
  PacketOrigin other_port = f.origin;
  other_port.source_port = 40000;
  f.core.on_packet(response(query.answers), other_port, f.now);
  f.core.on_packet(std::vector<std::uint8_t>{0x00, 0x01, 0x02}, f.origin, f.now);
  EXPECT_EQ(f.core.cache_size(), 0u);
  EXPECT_TRUE(f.resolved().empty());
}

// Only what a browse can use is kept; within one packet, in whatever order it comes.
TEST(MdnsCore, KeepsWhatTheBrowsesUseInAnyOrder) {
  const ResourceRecord other_ptr = {name("_ipp._tcp.local."), kTypePtr, kClassIn, false, 4500,
                                    RecordData::of(name("Printer._ipp._tcp.local."))};
  struct Case {
    const char* what;
    std::vector<std::vector<ResourceRecord>> packets;
    std::size_t cached;
    bool resolved;
  } cases[] = {
      {"an address nobody points at", {{a()}}, 0, false},
      {"another service type", {{other_ptr}}, 0, false},
      {"an instance no PTR names", {{srv(), txt(), a()}}, 0, false},
      {"one packet, PTR last", {{a(), txt(), srv(), ptr()}}, 4, true},
      {"one packet, addresses in the additionals' place first", {{aaaa({0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}), a(), srv(), ptr(), txt()}}, 5, true},
      // The address came before the SRV that points at it: asked for again, then resolved.
      {"address first, in a packet of its own", {{a()}, {ptr(), srv(), txt()}, {a()}}, 4, true},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.start();
    for (const auto& p : c.packets) f.receive(p);
    EXPECT_EQ(f.core.cache_size(), c.cached) << c.what;
    EXPECT_EQ(f.resolved().size(), c.resolved ? 1u : 0u) << c.what;
  }
  Fixture f;
  f.start();
  f.receive({a()});
  f.receive({ptr(), srv(), txt()});
  auto q = f.sent();
  EXPECT_TRUE(asks(q, kHost, kTypeA));
  EXPECT_TRUE(asks(q, kHost, kTypeAaaa));
}

TEST(MdnsCore, CapsRecordsPerHost) {
  Fixture f;
  f.start();
  // 300 instances from one address: it keeps no more than its share.
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    const DnsName inst = testing::dns_name("Flood " + n + "." + kType);
    f.receive({testing::ptr_record(name(kType), inst), testing::txt_record(inst, {"id=" + n}),
               testing::srv_record(inst, name(kHost), 1)});
  }
  EXPECT_EQ(f.core.cache_size(), kMaxRecordsPerHost);
  f.origin.source = IpAddress::v4(192, 168, 1, 30);  // another host is still heard
  f.receive({ptr(), srv(), txt()});
  EXPECT_EQ(f.core.cache_size(), kMaxRecordsPerHost + 3);
}

// An office link: neighbours' chatter fills nothing, and a receiver announced after it is
// resolved from its first answer.
TEST(MdnsCore, BusyLinkLeavesTheCacheToTheReceivers) {
  Fixture f;
  f.start();
  testing::replay(f.core, testing::unrelated_addresses(), f.now);
  testing::replay(f.core, testing::other_services(), f.now);
  EXPECT_EQ(f.core.cache_size(), 0u);
  f.core.take_outgoing();
  f.receive({ptr(), srv(), txt(), a()});
  EXPECT_EQ(f.resolved().size(), 1u);
  EXPECT_TRUE(f.sent().empty());  // nothing left to ask for
}

// A host floods the browsed types with more instances than the cache holds. Later receivers
// still get in, and once in, the flood goes on around them: room is taken from the senders that
// hold the most.
TEST(MdnsCore, FloodOfBrowsedInstancesCannotKeepAReceiverOut) {
  Fixture f;
  const std::vector<DnsName> types = {name(kType), name("_dravilen-cert._tcp.local.")};
  for (const auto& t : types) f.core.browse(t, f.now);
  testing::replay(f.core, testing::hostile_instances(types, "a"), f.now);
  EXPECT_EQ(f.core.cache_size(), kMaxRecords);
  f.core.take_events();
  f.core.take_outgoing();

  // What the flood itself gains and loses meanwhile is not looked at.
  auto of_receiver = [&] {
    std::vector<std::string> out;
    for (const auto& e : f.core.take_events()) {
      if (auto* r = std::get_if<InstanceResolved>(&e.event); r && r->fullname == kInstance) out.push_back("resolved");
      if (auto* r = std::get_if<InstanceRemoved>(&e.event); r && r->fullname == kInstance) out.push_back("removed");
    }
    return out;
  };
  f.receive({ptr(), srv(), txt(), a()});
  EXPECT_EQ(of_receiver(), std::vector<std::string>{"resolved"});

  f.advance(1s);
  testing::replay(f.core, testing::hostile_instances(types, "b"), f.now);
  EXPECT_LE(f.core.cache_size(), kMaxRecords);
  EXPECT_TRUE(of_receiver().empty());
  // Had it lost a record, the core would be asking for it.
  auto q = f.sent();
  EXPECT_FALSE(asks(q, kInstance, kTypeSrv) || asks(q, kInstance, kTypeTxt) || asks(q, kHost, kTypeA));

  // And a receiver that falls silent among them is still found out at the limit.
  f.core.verify(kInstance, 10s, f.now);
  f.advance(9999ms);
  EXPECT_TRUE(of_receiver().empty());
  f.advance(1ms);
  EXPECT_EQ(of_receiver(), std::vector<std::string>{"removed"});
}

// Questions about many instances at once go out in a few queries, each one frame long: those
// of instances short of their records, and those of a verification pass over all of them.
TEST(MdnsCore, QueriesAreCutToFitAFrame) {
  Fixture f;
  f.start();
  std::vector<ResourceRecord> ptrs;
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) {
    names.push_back("Pad " + std::to_string(i) + "." + kType);
    ptrs.push_back(testing::ptr_record(name(kType), testing::dns_name(names.back())));
  }
  auto questions_in = [](const std::vector<std::vector<std::uint8_t>>& packets) {
    std::set<std::string> asked;
    for (const auto& packet : packets) {
      EXPECT_LE(packet.size(), 1452u);  // the UDP payload of one Ethernet frame over IPv6
      const auto msg = parse_message(packet);
      EXPECT_TRUE(msg);
      if (msg) {
        for (const auto& q : msg->questions) asked.insert(q.name.key() + std::to_string(q.type));
      }
    }
    return asked.size();
  };
  f.receive(ptrs);
  EXPECT_EQ(questions_in(f.core.take_outgoing()), 200u);  // SRV and TXT of every one

  for (const auto& n : names) f.core.verify(n, 10s, f.now);
  f.core.tick(f.now);
  const auto packets = f.core.take_outgoing();
  EXPECT_EQ(questions_in(packets), 200u);
  EXPECT_LE(packets.size(), 10u);
}

}  // namespace
}  // namespace zelvane::mdns

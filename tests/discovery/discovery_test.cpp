#include "discovery/discovery.h"

#include <gtest/gtest.h>

#include <thread>

#include "discovery/fake_engine.h"

namespace zelvane {
namespace {

using namespace std::chrono_literals;
using testing::FakeEngine;

const std::string kSecure(kSecureServiceType);
const std::string kCert(kCertServiceType);

mdns::ResolvedAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {IpAddress::v4(a, b, c, d), 0};
}

mdns::ResolvedAddress link_local(std::uint32_t scope) {
  return {IpAddress::v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 1}), scope};
}

mdns::InstanceResolved instance(std::string label = "Kitchen iPad",
                                std::vector<mdns::TxtProperty> txt = {{"security", "cert1"},
                                                                      {"id", "abc"}},
                                std::vector<mdns::ResolvedAddress> addresses = {v4(192, 168, 1, 20)},
                                const std::string& type = kSecure) {
  return {type, label + "." + type, "pad.local.", 9014, std::move(addresses), std::move(txt)};
}

const std::vector<Ipv4Subnet> kHomeSubnet = {
    {IpAddress::v4(192, 168, 1, 5), IpAddress::v4(255, 255, 255, 0)}};

TEST(RecordFromInstance, SecurityAndIdRules) {
  const std::string id128(128, 'i'), id129(129, 'i');
  struct Case {
    std::vector<mdns::TxtProperty> txt;
    std::optional<std::string> kind;  // nothing: no record
  } cases[] = {
      {{{"security", "cert1"}, {"id", "a"}}, "iPad / iPhone"},
      {{{"security", "cert2"}, {"id", "a"}}, "iPad / iPhone"},
      {{{"security", "android-tls1"}, {"id", "a"}}, "Android"},
      {{{"SECURITY", "android-tls2"}, {"ID", "a"}}, "Android"},  // keys ignore case
      {{{"security", "CERT1"}, {"id", "a"}}, std::nullopt},      // values do not
      {{{"security", "cert3"}, {"id", "a"}}, std::nullopt},
      {{{"security", std::nullopt}, {"id", "a"}}, std::nullopt},
      {{{"id", "a"}}, std::nullopt},
      {{{"security", "cert1"}, {"security", "bogus"}, {"id", "a"}}, "iPad / iPhone"},  // first wins
      {{{"security", "cert1"}, {"id", id128}}, "iPad / iPhone"},
      {{{"security", "cert1"}, {"id", id129}}, std::nullopt},
      {{{"security", "cert1"}, {"id", ""}}, std::nullopt},
      {{{"security", "cert1"}, {"id", std::nullopt}}, std::nullopt},
      {{{"security", "cert1"}}, std::nullopt},
      {{{"security", "cert1"}, {"id", "bad\xC0\xAF"}}, std::nullopt},  // overlong UTF-8
      {{{"security", "cert1"}, {"id", "\xED\xA0\x80"}}, std::nullopt},  // a surrogate
      {{{"security", "cert1"}, {"id", "caf\xC3\xA9"}}, "iPad / iPhone"},
      // An id that would pass for a typed address and skip the pairing's identity check.
      {{{"security", "cert1"}, {"id", "manual:192.168.1.20:9014"}}, std::nullopt},
      {{{"security", "cert1"}, {"id", "Manual:x"}}, "iPad / iPhone"},
  };
  for (const auto& c : cases) {
    auto record = record_from_instance(instance("Kitchen iPad", c.txt), kHomeSubnet);
    ASSERT_EQ(record.has_value(), c.kind.has_value()) << ::testing::PrintToString(c.txt);
    if (record) {
      EXPECT_EQ(record->kind, *c.kind);
    }
  }
}

TEST(RecordFromInstance, FillsTheRecord) {
  auto record = record_from_instance(instance(), kHomeSubnet);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->id, "abc");
  EXPECT_EQ(record->name, "Kitchen iPad");
  EXPECT_EQ(record->fullname, "Kitchen iPad._dravilen-secure._tcp.local.");
  EXPECT_EQ(record->address.to_string(), "192.168.1.20:9014");
  // Only a public address: nothing to dial.
  EXPECT_FALSE(record_from_instance(instance("P", {{"security", "cert1"}, {"id", "a"}}, {v4(8, 8, 8, 8)}),
                                    kHomeSubnet));
}

TEST(ReceiverName, CutsAtTheServiceTypeAndAfterOneHundredCharacters) {
  const std::string ninety_nine_a(99, 'a');
  struct Case {
    std::string fullname;
    std::string name;
  } cases[] = {
      {"Kitchen iPad._dravilen-secure._tcp.local.", "Kitchen iPad"},
      {"Tab._dravilen-cert._tcp.local.", "Tab"},
      {"odd._other._tcp.local.", "odd._other._tcp.local."},
      {std::string(150, 'b') + "._dravilen-secure._tcp.local.", std::string(100, 'b')},
      // 99 ASCII letters then two-byte characters: the cut counts characters, not bytes.
      {ninety_nine_a + "\xC3\xA9\xC3\xA9._dravilen-cert._tcp.local.", ninety_nine_a + "\xC3\xA9"},
      {"bad\xFF._dravilen-cert._tcp.local.", "bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(receiver_name(c.fullname), c.name) << c.fullname;
}

TEST(AddressPreference, Table) {
  struct Case {
    const char* what;
    std::vector<mdns::ResolvedAddress> addresses;
    std::vector<Ipv4Subnet> subnets;
    std::string want;
  } cases[] = {
      {"local subnet wins", {v4(10, 0, 0, 7), v4(192, 168, 1, 20)}, kHomeSubnet, "192.168.1.20:9014"},
      {"no subnet: numeric", {v4(192, 168, 1, 20), v4(10, 0, 0, 7)}, {}, "10.0.0.7:9014"},
      {"zero mask: everything local",
       {v4(192, 168, 1, 20), v4(10, 0, 0, 7), link_local(3)},
       {{IpAddress::v4(172, 16, 0, 1), IpAddress::v4(0, 0, 0, 0)}},
       "10.0.0.7:9014"},
      {"IPv4 before IPv6", {link_local(3), v4(10, 0, 0, 7)}, {}, "10.0.0.7:9014"},
      {"link-local keeps its scope", {link_local(12)}, {}, "[fe80::1234:0:0:1%12]:9014"},
      {"public skipped", {v4(8, 8, 8, 8), link_local(2)}, {}, "[fe80::1234:0:0:1%2]:9014"},
  };
  for (const auto& c : cases) {
    auto rec = record_from_instance(
        instance("X", {{"security", "cert1"}, {"id", "a"}}, c.addresses), c.subnets);
    ASSERT_TRUE(rec) << c.what;
    EXPECT_EQ(rec->address.to_string(), c.want) << c.what;
  }
  auto scoped = receiver_socket_addr(9014, link_local(12));
  ASSERT_TRUE(scoped);
  EXPECT_EQ(scoped->scope_id, 12u);
  // A scope on an address that is not link-local is dropped.
  auto ula = receiver_socket_addr(9014, {IpAddress::v6({0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 4});
  ASSERT_TRUE(ula);
  EXPECT_EQ(ula->to_string(), "[fd00::1]:9014");
  EXPECT_FALSE(receiver_socket_addr(0, v4(10, 0, 0, 1)));
}

DeviceRecord rec(std::string id, std::string fullname) {
  return {std::move(id), "n", "Android", std::move(fullname), {}};
}

TEST(ReceiverList, UpsertAndRemove) {
  std::vector<DeviceRecord> list = {rec("a", "A._dravilen-secure"), rec("b", "B._dravilen-secure"),
                                    rec("c", "C._dravilen-secure")};
  // Same id seen under the other type: the older record goes, the new one is appended.
  upsert_receiver(list, rec("a", "A._dravilen-cert"));
  // New id, same fullname: replaced.
  upsert_receiver(list, rec("b2", "B._dravilen-secure"));
  // Matches one record by id and another by fullname: both go.
  upsert_receiver(list, rec("c", "A._dravilen-cert"));
  std::vector<DeviceRecord> want = {rec("b2", "B._dravilen-secure"), rec("c", "A._dravilen-cert")};
  EXPECT_EQ(list, want);
  remove_receivers_by_fullname(list, "b._dravilen-secure");  // exact bytes only
  EXPECT_EQ(list.size(), 2u);
  remove_receivers_by_fullname(list, "B._dravilen-secure");
  EXPECT_EQ(list, std::vector<DeviceRecord>{rec("c", "A._dravilen-cert")});
  EXPECT_TRUE(receivers_equal(list, {rec("c", "A._dravilen-cert")}));
  EXPECT_FALSE(receivers_equal(list, {rec("c", "A._dravilen-secure")}));
  EXPECT_FALSE(receivers_equal(list, {}));
}

// Waits (briefly) until the shared list satisfies pred.
template <class Pred>
bool eventually(const SharedReceivers& r, Pred pred) {
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(r->mutex);
      if (pred(r->list)) return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

struct Started {
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  SharedReceivers receivers = std::make_shared<Receivers>();
  Result<DiscoveryHandle> start() {
    return start_discovery(
        receivers, [e = engine]() -> Result<std::shared_ptr<mdns::Engine>> { return e; },
        [] { return kHomeSubnet; });
  }
};

TEST(Discovery, ThreadsFillAndEmptyTheList) {
  Started s;
  auto handle = s.start();
  ASSERT_TRUE(handle) << handle.error().chain_text();
  EXPECT_EQ(s.engine->recheck, 1000ms);
  ASSERT_EQ(s.engine->streams.size(), 2u);
  EXPECT_EQ(s.engine->streams[0].type, kSecure);
  EXPECT_EQ(s.engine->streams[1].type, kCert);
  s.engine->emit(kSecure, mdns::BrowseStarted{kSecure});  // other events are ignored
  s.engine->emit(kSecure, instance());
  ASSERT_TRUE(eventually(s.receivers, [](auto& l) { return l.size() == 1; }));
  s.engine->emit(kCert, instance("Kitchen iPad", {{"security", "android-tls1"}, {"id", "abc"}},
                                 {v4(192, 168, 1, 20)}, kCert));
  ASSERT_TRUE(eventually(s.receivers, [](auto& l) {
    return l.size() == 1 && l[0].fullname == "Kitchen iPad._dravilen-cert._tcp.local.";
  }));
  // A bad event leaves the existing record alone.
  s.engine->emit(kCert, instance("Kitchen iPad", {{"security", "nope"}, {"id", "abc"}}, {}, kCert));
  s.engine->emit(kSecure, mdns::InstanceRemoved{kSecure, "Kitchen iPad._dravilen-secure._tcp.local."});
  s.engine->emit(kCert, mdns::InstanceRemoved{kCert, "Kitchen iPad._dravilen-cert._tcp.local."});
  ASSERT_TRUE(eventually(s.receivers, [](auto& l) { return l.empty(); }));

  stop_discovery(*handle);
  EXPECT_FALSE(handle->running->load());
  EXPECT_EQ(s.engine->shutdowns, 1);
}

TEST(Discovery, NoChangeAfterTheFlagIsCleared) {
  Started s;
  auto handle = s.start();
  ASSERT_TRUE(handle);
  handle->running->store(false);
  s.engine->emit(kSecure, instance());
  std::this_thread::sleep_for(50ms);
  std::lock_guard lock(s.receivers->mutex);
  EXPECT_TRUE(s.receivers->list.empty());
}

TEST(Discovery, FailedStartLeavesNothingRunning) {
  for (int failing : {0, 1, 2}) {  // 0: the option
    Started s;
    if (failing == 0) {
      s.engine->fail_option = true;
    } else {
      s.engine->fail_browse_number = failing;
    }
    auto handle = s.start();
    ASSERT_FALSE(handle);
    EXPECT_EQ(s.engine->shutdowns, 1) << failing;
    // The engine's shutdown ends every stream, so a thread started before the failure ends.
    EXPECT_TRUE(s.engine->streams.empty());
  }
  Started refused;
  auto handle = start_discovery(
      refused.receivers, []() -> Result<std::shared_ptr<mdns::Engine>> { return fail("no port"); },
      [] { return kHomeSubnet; });
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error().message(), "no port");
}

TEST(Discovery, FailedSecondBrowseClearsTheFirstThreadsFlag) {
  // The engine here keeps the first stream open after shutdown, as a slow real one could: the
  // thread must still not act on it, because its flag was cleared.
  struct StubbornEngine : FakeEngine {
    Status shutdown() override {
      ++shutdowns;
      return {};
    }
  };
  auto engine = std::make_shared<StubbornEngine>();
  engine->fail_browse_number = 2;
  auto receivers = std::make_shared<Receivers>();
  auto handle = start_discovery(
      receivers, [engine]() -> Result<std::shared_ptr<mdns::Engine>> { return engine; },
      [] { return kHomeSubnet; });
  ASSERT_FALSE(handle);
  EXPECT_EQ(engine->shutdowns, 1);
  ASSERT_TRUE(engine->emit(kSecure, instance()));
  std::this_thread::sleep_for(50ms);
  std::lock_guard lock(receivers->mutex);
  EXPECT_TRUE(receivers->list.empty());
}

TEST(Discovery, ReverifiesEveryFifteenSecondsOnTheTick) {
  Started s;
  auto handle = s.start();
  ASSERT_TRUE(handle);
  const auto t0 = handle->last_refresh;
  const std::vector<DeviceRecord> copy = {rec("a", "A._dravilen-secure._tcp.local."),
                                          rec("manual:1", "")};
  std::vector<int> passes_at_ms;
  for (int ms = 0; ms <= 31000; ms += 250) {
    const auto before = s.engine->verified.size();
    refresh_receivers(*handle, copy, t0 + std::chrono::milliseconds(ms));
    if (s.engine->verified.size() != before) passes_at_ms.push_back(ms);
  }
  EXPECT_EQ(passes_at_ms, (std::vector<int>{15000, 30000}));
  EXPECT_EQ(s.engine->verified.size(), 2u);  // the typed record has no fullname
  EXPECT_EQ(s.engine->verify_limit, 10000ms);
  // A clock that reads earlier than the last pass does nothing.
  refresh_receivers(*handle, copy, t0 - 1s);
  EXPECT_EQ(s.engine->verified.size(), 2u);
}

TEST(InterfaceWatch, KeysAndChanges) {
  auto entry = [](std::string name, std::uint32_t index, IpAddress ip, bool up) {
    mdns::InterfaceAddress e;
    e.name = std::move(name);
    e.index = index;
    e.address = ip;
    e.up = up;
    return e;
  };
  const auto loop6 = IpAddress::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  std::vector<mdns::InterfaceAddress> ifs = {
      entry("lo", 1, IpAddress::v4(127, 0, 0, 1), true),
      entry("lo", 1, loop6, true),
      entry("eth0", 2, IpAddress::v4(192, 168, 1, 5), true),
      entry("wlan0", 3, IpAddress::v4(10, 0, 0, 9), false),
  };
  EXPECT_EQ(interface_keys(ifs), std::vector<std::string>{"eth0:2:192.168.1.5"});

  std::optional<std::vector<std::string>> stored;
  EXPECT_FALSE(interfaces_changed(stored, interface_keys(ifs)));  // first check
  ifs[0].address = IpAddress::v4(127, 0, 0, 2);                    // loopback: no change
  ifs[3].address = IpAddress::v4(10, 0, 0, 10);                    // down: no change
  EXPECT_FALSE(interfaces_changed(stored, interface_keys(ifs)));
  ifs.push_back(entry("eth0", 2, IpAddress::v4(192, 168, 1, 6), true));
  EXPECT_TRUE(interfaces_changed(stored, interface_keys(ifs)));
  EXPECT_FALSE(interfaces_changed(stored, {"eth0:2:192.168.1.6", "eth0:2:192.168.1.5",
                                           "eth0:2:192.168.1.5"}));  // sorted, deduplicated
  EXPECT_TRUE(interface_snapshot().has_value());
}

}  // namespace
}  // namespace zelvane

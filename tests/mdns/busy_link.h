// A large office or campus link as packets: what the engine hears there besides the receivers it
// browses for. The core's tests replay it, and so does its benchmark.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "mdns/core.h"

namespace zelvane::mdns::testing {

// Builds mDNS responses as wire bytes and feeds them to an MdnsCore. Small helpers make single
// records, announcement() encodes a list of them into one message, and the generators pair each
// message with the address it comes from, because the core limits records per sender. replay()
// then delivers the packets in order. Names and addresses come from loop counters, so each run
// produces the same traffic.
struct LinkPacket {
  std::vector<std::uint8_t> bytes;
  PacketOrigin origin;
};

// The text must parse, with no empty label and none over 63 bytes, because the result is
// dereferenced directly.
inline DnsName dns_name(const std::string& text) { return *parse_dns_name(text); }

inline std::vector<std::uint8_t> announcement(std::vector<ResourceRecord> records) {
  DnsMessage msg;
  // 0x0400 is the authoritative bit. Without kFlagResponse the core would take the packet for a
  // query and cache nothing from it.
  msg.flags = kFlagResponse | 0x0400;
  msg.answers = std::move(records);
  return encode_message(msg);
}

// The core ignores responses from a source port other than 5353. The last field is the arrival
// interface, which the core reports as the scope of link-local addresses.
inline PacketOrigin sent_by(IpAddress ip) { return {ip, 5353, 2}; }

inline ResourceRecord ptr_record(const DnsName& type, const DnsName& instance) {
  // No cache-flush bit: many instances share the type's name, and a flush from one would push out
  // the PTRs of the others.
  return {type, kTypePtr, kClassIn, false, 4500, RecordData::of(instance)};
}
inline ResourceRecord srv_record(const DnsName& instance, const DnsName& host, std::uint16_t port) {
  // An instance has one SRV, so the cache-flush bit is set and a newer record replaces the older.
  return {instance, kTypeSrv, kClassIn, true, 120, RecordData::of(SrvData{0, 0, port, host})};
}
inline ResourceRecord txt_record(const DnsName& instance, TxtStrings strings) {
  return {instance, kTypeTxt, kClassIn, true, 4500, RecordData::of(std::move(strings))};
}
inline ResourceRecord a_record(const DnsName& host, IpAddress ip, std::uint32_t ttl = 120) {
  return {host, kTypeA, kClassIn, true, ttl, RecordData::of(ip)};
}

// 16 hosts announcing 260 address records each that nobody asks about: 4,160 records.
inline std::vector<LinkPacket> unrelated_addresses() {
  std::vector<LinkPacket> out;
  for (int h = 0; h < 16; ++h) {
    const auto host = static_cast<std::uint8_t>(h);
    std::vector<ResourceRecord> batch;
    for (int i = 0; i < 260; ++i) {
      // i / 256 carries into the second octet, so addresses stay distinct: i = 259 on host 3 gives
      // 10.22.3.3.
      batch.push_back(a_record(dns_name("n" + std::to_string(h) + "-" + std::to_string(i) + ".local."),
                               IpAddress::v4(10, static_cast<std::uint8_t>(21 + i / 256), host,
                                             static_cast<std::uint8_t>(i % 256)),
                               4500));
      // 260 is a multiple of 20, so each host sends 13 full packets and no partial batch is left
      // behind; another count would lose its tail. The exchange empties the batch for the next
      // round.
      if (batch.size() == 20) out.push_back({announcement(std::exchange(batch, {})),
                                             sent_by(IpAddress::v4(10, 20, 0, host))});
    }
  }
  return out;
}

// 700 devices announcing seven records each of other service types: 4,900 records.
inline std::vector<LinkPacket> other_services() {
  std::vector<LinkPacket> out;
  const DnsName ipp = dns_name("_ipp._tcp.local."), http = dns_name("_http._tcp.local.");
  const DnsName types = dns_name("_services._dns-sd._udp.local.");
  for (int d = 0; d < 700; ++d) {
    const std::string n = std::to_string(d);
    const IpAddress ip = IpAddress::v4(10, 22, static_cast<std::uint8_t>(d / 256),
                                       static_cast<std::uint8_t>(d % 256));
    const DnsName host = dns_name("dev" + n + ".local.");
    const DnsName printer = dns_name("Printer " + n + "._ipp._tcp.local.");
    std::array<std::uint8_t, 16> v6{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    static_cast<std::uint8_t>(d / 256), static_cast<std::uint8_t>(d % 256)};
    out.push_back({announcement({ptr_record(ipp, printer), srv_record(printer, host, 631),
                                 txt_record(printer, {"rp=printers/" + n}), a_record(host, ip),
                                 {host, kTypeAaaa, kClassIn, true, 120, RecordData::of(IpAddress::v6(v6))},
                                 ptr_record(types, ipp),
                                 ptr_record(http, dns_name("Printer " + n + "._http._tcp.local."))}),
                   sent_by(ip)});
  }
  return out;
}

// 50 addresses announcing 100 complete instances each of the browsed types, each instance with
// its own host name: 20,000 records, five times what the cache may hold. `tag` names a round.
inline std::vector<LinkPacket> hostile_instances(const std::vector<DnsName>& types,
                                                 const std::string& tag) {
  std::vector<LinkPacket> out;
  for (int a = 0; a < 50; ++a) {
    const IpAddress ip = IpAddress::v4(10, 23, 0, static_cast<std::uint8_t>(a + 1));
    for (int i = 0; i < 100; ++i) {
      // The dash keeps counters apart: address 1 with instance 11 and address 11 with instance 1
      // would otherwise share a name. A new tag makes a round add records instead of refreshing
      // earlier ones.
      const std::string n = tag + std::to_string(a) + "-" + std::to_string(i);
      // The list of types must not be empty, as its size is the divisor. With two types, each
      // address announces 50 instances of each.
      const DnsName& type = types[static_cast<std::size_t>(i) % types.size()];
      DnsName instance = type;
      instance.labels.insert(instance.labels.begin(), "Fake " + n);
      const DnsName host = dns_name("fake" + n + ".local.");
      out.push_back({announcement({ptr_record(type, instance), srv_record(instance, host, 9014),
                                   txt_record(instance, {"security=cert1", "id=fake" + n}),
                                   a_record(host, ip)}),
                     sent_by(ip)});
    }
  }
  return out;
}

// The receiver the tests look for, announcing itself in full.
inline LinkPacket receiver_announcement() {
  const DnsName instance = dns_name("Kitchen iPad._dravilen-secure._tcp.local.");
  const DnsName host = dns_name("pad.local.");
  const IpAddress ip = IpAddress::v4(192, 168, 1, 20);
  // All four records travel together, so a core browsing this type can resolve the receiver from
  // this single packet.
  return {announcement({ptr_record(dns_name("_dravilen-secure._tcp.local."), instance),
                        srv_record(instance, host, 9014),
                        txt_record(instance, {"security=cert1", "id=abc"}), a_record(host, ip)}),
          sent_by(ip)};
}

// Browse first, since records no browse can use are dropped. All packets arrive at the same
// instant without a tick, so the caller advances time and collects the events and queries.
inline void replay(MdnsCore& core, const std::vector<LinkPacket>& packets, TimePoint now) {
  for (const auto& p : packets) core.on_packet(p.bytes, p.origin, now);
}

}  // namespace zelvane::mdns::testing

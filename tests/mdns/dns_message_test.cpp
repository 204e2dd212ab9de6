#include "mdns/dns_message.h"

#include <gtest/gtest.h>

#include <vector>

#include "util/bytes.h"

namespace zelvane::mdns {
namespace {

// A response as a responder sends it: one PTR answer, an SRV and an A record in the additional
// section, names compressed against the first occurrence.
const Bytes kResponse = {
    0x00, 0x00,  // id 0
    0x84, 0x00,  // flags: response, authoritative
    0x00, 0x00,  // no questions
    0x00, 0x01,  // one answer
    0x00, 0x00,  // no authority records
    0x00, 0x02,  // two additional records
    // offset 12: "_svc._tcp.local."
    0x04, '_', 's', 'v', 'c', 0x04, '_', 't', 'c', 'p', 0x05, 'l', 'o', 'c', 'a', 'l', 0x00,
    0x00, 0x0C,              // type PTR
    0x00, 0x01,              // class IN, no cache-flush bit (shared record)
    0x00, 0x00, 0x11, 0x94,  // TTL 4500
    0x00, 0x0A,              // rdlength 10
    // offset 39: "Kitchen" then a pointer to offset 12
    0x07, 'K', 'i', 't', 'c', 'h', 'e', 'n', 0xC0, 0x0C,
    // additional 1 at offset 49: name = pointer to offset 39 ("Kitchen._svc._tcp.local.")
    0xC0, 0x27,
    0x00, 0x21,              // type SRV
    0x80, 0x01,              // class IN with the cache-flush bit
    0x00, 0x00, 0x00, 0x78,  // TTL 120
    0x00, 0x0C,              // rdlength 12
    0x00, 0x00,              // priority 0
    0x00, 0x00,              // weight 0
    0x23, 0x36,              // port 9014
    // offset 67, target "pad.local.": label "pad", then a pointer to "local." at offset 22
    0x03, 'p', 'a', 'd', 0xC0, 0x16,
    // additional 2 at offset 73: name = pointer to "pad.local." at offset 67
    0xC0, 0x43,
    0x00, 0x01,              // type A
    0x80, 0x01,              // class IN, cache-flush
    0x00, 0x00, 0x00, 0x78,  // TTL 120
    0x00, 0x04,              // rdlength 4
    192, 168, 1, 20,
};

TEST(DnsMessage, ParsesCompressedResponse) {
  auto msg = parse_message(kResponse);
  ASSERT_TRUE(msg) << msg.error().chain_text();
  EXPECT_TRUE(msg->is_response());
  ASSERT_EQ(msg->answers.size(), 1u);
  ASSERT_EQ(msg->additionals.size(), 2u);
  const auto& ptr = msg->answers[0];
  EXPECT_EQ(ptr.name.to_string(), "_svc._tcp.local.");
  EXPECT_EQ(ptr.type, kTypePtr);
  EXPECT_FALSE(ptr.cache_flush);
  EXPECT_EQ(ptr.ttl, 4500u);
  EXPECT_EQ(ptr.data.target.to_string(), "Kitchen._svc._tcp.local.");
  const auto& srv = msg->additionals[0];
  EXPECT_EQ(srv.name.to_string(), "Kitchen._svc._tcp.local.");
  EXPECT_TRUE(srv.cache_flush);
  EXPECT_EQ(srv.rclass, kClassIn);
  EXPECT_EQ(srv.data.srv.port, 9014);
  EXPECT_EQ(srv.data.srv.target.to_string(), "pad.local.");
  const auto& a = msg->additionals[1];
  EXPECT_EQ(a.name.to_string(), "pad.local.");
  EXPECT_EQ(a.data.address, IpAddress::v4(192, 168, 1, 20));
}

TEST(DnsMessage, EveryTruncationFailsCleanly) {
  for (std::size_t n = 0; n < kResponse.size(); ++n) {
    const Bytes cut(kResponse.begin(), kResponse.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(parse_message(cut)) << "cut at " << n;
  }
}

Bytes header(std::uint16_t questions, std::uint16_t answers) {
  return {0, 0, 0x84, 0, 0, static_cast<std::uint8_t>(questions), 0,
          static_cast<std::uint8_t>(answers), 0, 0, 0, 0};
}

TEST(DnsMessage, RefusesBadNames) {
  struct Case {
    const char* what;
    Bytes name;  // a question name at offset 12, followed by type and class
  };
  Bytes long_name;  // five labels of 63 bytes: 321 bytes on the wire
  for (int i = 0; i < 5; ++i) {
    long_name.push_back(63);
    long_name.insert(long_name.end(), 63, 'a');
  }
  long_name.push_back(0);
  const Case cases[] = {
      {"pointer to itself", {0xC0, 0x0C}},
      {"pointer forward", {0xC0, 0x20}},
      // "a" then a pointer back to offset 12, the start of this same name: a two-step loop
      {"pointer back into its own run", {0x01, 'a', 0xC0, 0x0C}},
      {"extended label type 0x40", {0x41, 'a', 0x00}},
      {"label type 0x80", {0x81, 'a', 0x00}},
      {"name over 255 bytes", long_name},
      {"label runs past the end", {0x05, 'a', 'b'}},
  };
  for (const auto& c : cases) {
    Bytes packet = header(1, 0);
    packet.insert(packet.end(), c.name.begin(), c.name.end());
    packet.insert(packet.end(), {0x00, 0x0C, 0x00, 0x01});
    EXPECT_FALSE(parse_message(packet)) << c.what;
  }
}

TEST(DnsMessage, PointerChainsThatGoBackwardsAreFollowed) {
  Bytes packet = header(3, 0);
  // offset 12: "local."
  packet.insert(packet.end(), {0x05, 'l', 'o', 'c', 'a', 'l', 0x00, 0x00, 0x01, 0x00, 0x01});
  // offset 23: "b" + pointer to 12 -> "b.local."
  packet.insert(packet.end(), {0x01, 'b', 0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01});
  // offset 31: "a" + pointer to 23 -> "a.b.local."
  packet.insert(packet.end(), {0x01, 'a', 0xC0, 0x17, 0x00, 0x01, 0x80, 0x01});
  auto msg = parse_message(packet);
  ASSERT_TRUE(msg) << msg.error().chain_text();
  EXPECT_EQ(msg->questions[2].name.to_string(), "a.b.local.");
  EXPECT_TRUE(msg->questions[2].unicast_response);
  EXPECT_FALSE(msg->questions[1].unicast_response);
}

TEST(DnsMessage, RefusesBadRecordData) {
  struct Case {
    const char* what;
    Bytes record;  // after an answer name "x." (0x01 'x' 0x00)
  };
  const Case cases[] = {
      {"A with 3 bytes", {0x00, 0x01, 0x00, 0x01, 0, 0, 0, 1, 0x00, 0x03, 1, 2, 3}},
      {"AAAA with 4 bytes", {0x00, 0x1C, 0x00, 0x01, 0, 0, 0, 1, 0x00, 0x04, 1, 2, 3, 4}},
      {"rdlength past the end", {0x00, 0x10, 0x00, 0x01, 0, 0, 0, 1, 0x00, 0x09, 3, 'a', 'b'}},
      {"TXT string past rdata", {0x00, 0x10, 0x00, 0x01, 0, 0, 0, 1, 0x00, 0x02, 5, 'a'}},
      {"SRV without target", {0x00, 0x21, 0x00, 0x01, 0, 0, 0, 1, 0x00, 0x06, 0, 0, 0, 0, 0, 80}},
      // PTR whose target name runs past its rdlength into the next bytes
      {"PTR name past rdata", {0x00, 0x0C, 0x00, 0x01, 0, 0, 0, 1, 0x00, 0x02, 0x01, 'y', 0x00}},
  };
  for (const auto& c : cases) {
    Bytes packet = header(0, 1);
    packet.insert(packet.end(), {0x01, 'x', 0x00});
    packet.insert(packet.end(), c.record.begin(), c.record.end());
    EXPECT_FALSE(parse_message(packet)) << c.what;
  }
}

TEST(DnsMessage, EncodeThenParseKeepsEverything) {
  DnsMessage msg;
  msg.flags = kFlagResponse;
  msg.questions.push_back({*parse_dns_name("_svc._tcp.local."), kTypePtr, kClassIn, false});
  ResourceRecord txt{*parse_dns_name("A b._svc._tcp.local."), kTypeTxt, kClassIn, true, 4500,
                     RecordData::of(TxtStrings{"id=xyz", "flag", ""})};
  ResourceRecord aaaa{*parse_dns_name("pad.local."), kTypeAaaa, kClassIn, false, 120,
                      RecordData::of(IpAddress::v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}))};
  ResourceRecord other{*parse_dns_name("pad.local."), 47, kClassIn, false, 120,
                       RecordData::of(std::vector<std::uint8_t>{1, 2, 3})};
  msg.answers = {txt, aaaa, other};
  auto back = parse_message(encode_message(msg));
  ASSERT_TRUE(back) << back.error().chain_text();
  ASSERT_EQ(back->answers.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(back->answers[i].same_record(msg.answers[i]));
  EXPECT_TRUE(back->answers[0].cache_flush);
  EXPECT_FALSE(back->questions[0].unicast_response);
  // A query we write never asks for a unicast answer: the class field is exactly IN.
  const auto bytes = encode_message(msg);
  EXPECT_EQ(bytes[12 + 17 + 2], 0x00);
  EXPECT_EQ(bytes[12 + 17 + 3], 0x01);
}

TEST(DnsName, ComparesIgnoringAsciiCaseAndKeepsWhatArrived) {
  auto a = *parse_dns_name("Kitchen._Dravilen-Secure._TCP.local.");
  auto b = *parse_dns_name("kitchen._dravilen-secure._tcp.LOCAL");
  EXPECT_TRUE(a.equals(b));
  EXPECT_EQ(a.key(), b.key());
  EXPECT_EQ(a.to_string(), "Kitchen._Dravilen-Secure._TCP.local.");
  EXPECT_TRUE(a.is_child_of(*parse_dns_name("_dravilen-secure._tcp.local.")));
  // Non-ASCII bytes are compared exactly: only A-Z fold.
  EXPECT_FALSE(parse_dns_name("\xC3\x84.local")->equals(*parse_dns_name("\xC3\xA4.local")));
  EXPECT_FALSE(parse_dns_name("a..local"));
  EXPECT_FALSE(parse_dns_name(std::string(64, 'a') + ".local"));
  EXPECT_TRUE(parse_dns_name(std::string(63, 'a') + ".local"));
}

TEST(TxtProperties, SplitsAtFirstEqualsAndSkipsEmptyKeys) {
  const auto props = txt_properties({"security=cert1", "id=a=b", "flag", "=orphan", "", "empty="});
  const std::vector<TxtProperty> want = {
      {"security", "cert1"}, {"id", "a=b"}, {"flag", std::nullopt}, {"empty", ""}};
  EXPECT_EQ(props, want);
}

}  // namespace
}  // namespace zelvane::mdns

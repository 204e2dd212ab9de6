// The DNS message format as multicast DNS uses it. The parser reads bytes from the network, so
// it checks every length before it reads, follows compression pointers only backwards (which is
// also what stops a pointer loop), and refuses labels over 63 bytes and names over 255.
// Names keep the bytes and letter case they arrived with; comparisons ignore ASCII case.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.h"
#include "util/error.h"

namespace zelvane::mdns {

inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypePtr = 12;
inline constexpr std::uint16_t kTypeTxt = 16;
inline constexpr std::uint16_t kTypeAaaa = 28;
inline constexpr std::uint16_t kTypeSrv = 33;
inline constexpr std::uint16_t kClassIn = 1;
inline constexpr std::uint16_t kFlagResponse = 0x8000;

inline constexpr std::size_t kMaxLabel = 63;
inline constexpr std::size_t kMaxNameWire = 255;

struct DnsName {
  std::vector<std::string> labels;

  // Labels joined by "." with a trailing "."; the root is ".".
  std::string to_string() const;
  // A form for map keys: ASCII letters lower-cased, each label length-prefixed, so "a.b" as one
  // label and "a" "b" as two never collide.
  std::string key() const;
  bool equals(const DnsName& other) const;
  // Whether this name is `suffix` with exactly one more label in front.
  bool is_child_of(const DnsName& suffix) const;
  std::size_t wire_length() const;
};

// "_x._tcp.local." or "_x._tcp.local" into labels; empty labels and over-long names fail.
Result<DnsName> parse_dns_name(std::string_view text);

bool ascii_iequal(std::string_view a, std::string_view b);

struct SrvData {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  DnsName target;
};

// TXT data: the character strings in order, as received.
using TxtStrings = std::vector<std::string>;

// The decoded data; the record's type says which member is filled. (A plain struct rather than
// a variant keeps the parser buildable by the fuzzing compiler too.)
struct RecordData {
  DnsName target;                 // PTR
  SrvData srv;                    // SRV
  TxtStrings txt;                 // TXT
  IpAddress address;              // A, AAAA
  std::vector<std::uint8_t> raw;  // any other type, kept so it can be skipped unread

  static RecordData of(DnsName ptr_target) { return {std::move(ptr_target), {}, {}, {}, {}}; }
  static RecordData of(SrvData srv) { return {{}, std::move(srv), {}, {}, {}}; }
  static RecordData of(TxtStrings txt) { return {{}, {}, std::move(txt), {}, {}}; }
  static RecordData of(IpAddress ip) { return {{}, {}, {}, ip, {}}; }
  static RecordData of(std::vector<std::uint8_t> raw) { return {{}, {}, {}, {}, std::move(raw)}; }
};

struct ResourceRecord {
  DnsName name;
  std::uint16_t type = 0;
  std::uint16_t rclass = kClassIn;  // without the cache-flush bit
  bool cache_flush = false;
  std::uint32_t ttl = 0;
  RecordData data;

  // Same name, type, class and data; the name and PTR/SRV targets ignore ASCII case.
  bool same_record(const ResourceRecord& other) const;
};

struct Question {
  DnsName name;
  std::uint16_t type = 0;
  std::uint16_t qclass = kClassIn;
  bool unicast_response = false;
};

struct DnsMessage {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<Question> questions;
  std::vector<ResourceRecord> answers;
  std::vector<ResourceRecord> authorities;
  std::vector<ResourceRecord> additionals;

  bool is_response() const { return (flags & kFlagResponse) != 0; }
};

Result<DnsMessage> parse_message(std::span<const std::uint8_t> packet);
// The same without Result, for the fuzz target: false and a fixed message when malformed.
bool decode_message(std::span<const std::uint8_t> packet, DnsMessage& out, const char*& error);
bool decode_name(std::span<const std::uint8_t> packet, std::size_t& offset, DnsName& out,
                 const char*& error);
// Reads one name at offset and moves offset past it (past the first pointer when compressed).
Result<DnsName> read_name(std::span<const std::uint8_t> packet, std::size_t& offset);

// Names are written uncompressed; a question never gets the unicast-response bit unless set.
std::vector<std::uint8_t> encode_message(const DnsMessage& message);

// One TXT property: "key=value" gives a value (possibly empty), "key" alone gives none.
struct TxtProperty {
  std::string key;
  std::optional<std::string> value;
  bool operator==(const TxtProperty&) const = default;
};
// Strings with an empty key are left out; order is kept.
std::vector<TxtProperty> txt_properties(const TxtStrings& strings);

}  // namespace zelvane::mdns

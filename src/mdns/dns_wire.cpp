// The wire format itself. Nothing here returns a Result, so the fuzzing build can compile this
// file alone; dns_message.cpp wraps it.
#include "mdns/dns_message.h"

#include <algorithm>
#include <cstring>

#include "util/bytes.h"

namespace zelvane::mdns {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bounds-checked big-endian reads over the whole packet.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> data, std::size_t offset) : data_(data), pos_(offset) {}
  bool has(std::size_t n) const { return pos_ <= data_.size() && data_.size() - pos_ >= n; }
  bool u8(std::uint8_t& out) {
    if (!has(1)) return false;
    out = data_[pos_++];
    return true;
  }
  bool u16(std::uint16_t& out) {
    if (!has(2)) return false;
    out = load_be16(data_.data() + pos_);
    pos_ += 2;
    return true;
  }
  bool u32(std::uint32_t& out) {
    if (!has(4)) return false;
    out = load_be32(data_.data() + pos_);
    pos_ += 4;
    return true;
  }
  std::size_t pos() const { return pos_; }
  void set_pos(std::size_t p) { pos_ = p; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_;
};

class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) {
    out_.resize(out_.size() + 2);
    store_be16(v, out_.data() + out_.size() - 2);
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  void name(const DnsName& n) {
    for (const auto& label : n.labels) {
      u8(static_cast<std::uint8_t>(label.size()));
      bytes(label.data(), label.size());
    }
    u8(0);
  }
  std::size_t size() const { return out_.size(); }
  void patch_u16(std::size_t at, std::uint16_t v) {
    store_be16(v, out_.data() + at);
  }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

bool read_record(std::span<const std::uint8_t> packet, std::size_t& offset, ResourceRecord& rr,
                 const char*& error) {
  if (!decode_name(packet, offset, rr.name, error)) return false;
  Reader r(packet, offset);
  std::uint16_t rclass = 0, rdlength = 0;
  if (!r.u16(rr.type) || !r.u16(rclass) || !r.u32(rr.ttl) || !r.u16(rdlength)) {
    error = "DNS record header is truncated";
    return false;
  }
  rr.cache_flush = (rclass & 0x8000) != 0;
  rr.rclass = rclass & 0x7FFF;
  if (!r.has(rdlength)) {
    error = "DNS record data is truncated";
    return false;
  }
  const std::size_t start = r.pos();
  const std::size_t end = start + rdlength;
  const auto rdata = packet.subspan(start, rdlength);
  // A name inside the data may point back anywhere, but its own bytes must end with the data.
  auto name_to_end = [&](std::size_t at, DnsName& out, const char* trailing) {
    std::size_t pos = at;
    if (!decode_name(packet.first(end), pos, out, error)) return false;
    if (pos != end) {
      error = trailing;
      return false;
    }
    return true;
  };
  switch (rr.type) {
    case kTypeA:
    case kTypeAaaa: {
      const std::size_t want = rr.type == kTypeA ? 4 : 16;
      if (rdlength != want) {
        error = "DNS address record has the wrong length";
        return false;
      }
      rr.data.address.is_v6 = rr.type == kTypeAaaa;
      std::memcpy(rr.data.address.bytes.data(), rdata.data(), want);
      break;
    }
    case kTypePtr:
      if (!name_to_end(start, rr.data.target, "DNS PTR record has trailing bytes")) return false;
      break;
    case kTypeSrv: {
      Reader sr(packet.first(end), start);
      SrvData& srv = rr.data.srv;
      if (!sr.u16(srv.priority) || !sr.u16(srv.weight) || !sr.u16(srv.port)) {
        error = "DNS SRV record is truncated";
        return false;
      }
      if (!name_to_end(sr.pos(), srv.target, "DNS SRV record has trailing bytes")) return false;
      break;
    }
    case kTypeTxt: {
      std::size_t pos = 0;
      while (pos < rdata.size()) {
        const std::size_t len = rdata[pos++];
        if (rdata.size() - pos < len) {
          error = "DNS TXT string is truncated";
          return false;
        }
        rr.data.txt.emplace_back(reinterpret_cast<const char*>(rdata.data() + pos), len);
        pos += len;
      }
      break;
    }
    default:
      rr.data.raw.assign(rdata.begin(), rdata.end());
      break;
  }
  offset = end;
  return true;
}

}  // namespace

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string DnsName::to_string() const {
  if (labels.empty()) return ".";
  std::string out;
  for (const auto& label : labels) {
    out += label;
    out += '.';
  }
  return out;
}

std::string DnsName::key() const {
  std::string out;
  for (const auto& label : labels) {
    out += static_cast<char>(label.size());
    for (char c : label) out += lower(c);
  }
  return out;
}

bool DnsName::equals(const DnsName& other) const {
  if (labels.size() != other.labels.size()) return false;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!ascii_iequal(labels[i], other.labels[i])) return false;
  }
  return true;
}

bool DnsName::is_child_of(const DnsName& suffix) const {
  if (labels.size() != suffix.labels.size() + 1) return false;
  for (std::size_t i = 0; i < suffix.labels.size(); ++i) {
    if (!ascii_iequal(labels[i + 1], suffix.labels[i])) return false;
  }
  return true;
}

std::size_t DnsName::wire_length() const {
  std::size_t n = 1;
  for (const auto& label : labels) n += label.size() + 1;
  return n;
}

bool decode_name(std::span<const std::uint8_t> packet, std::size_t& offset, DnsName& name,
                 const char*& error) {
  name.labels.clear();
  std::size_t pos = offset;
  // Every pointer must lead strictly before the run of labels it ends, so positions only ever
  // decrease and a loop cannot form.
  std::size_t run_start = offset;
  std::size_t wire = 1;
  bool jumped = false;
  while (true) {
    if (pos >= packet.size()) {
      error = "DNS name is truncated";
      return false;
    }
    const std::uint8_t len = packet[pos];
    if ((len & 0xC0) == 0xC0) {
      if (pos + 1 >= packet.size()) {
        error = "DNS name pointer is truncated";
        return false;
      }
      const std::size_t target = (std::size_t{len & 0x3Fu} << 8) | packet[pos + 1];
      if (target >= run_start) {
        error = "DNS name pointer does not point backwards";
        return false;
      }
      if (!jumped) offset = pos + 2;
      jumped = true;
      pos = run_start = target;
      continue;
    }
    if ((len & 0xC0) != 0) {
      error = "DNS name uses an unknown label type";
      return false;
    }
    if (len == 0) {
      if (!jumped) offset = pos + 1;
      return true;
    }
    wire += std::size_t{len} + 1;
    if (wire > kMaxNameWire) {
      error = "DNS name longer than 255 bytes";
      return false;
    }
    if (packet.size() - pos - 1 < len) {
      error = "DNS label is truncated";
      return false;
    }
    name.labels.emplace_back(reinterpret_cast<const char*>(packet.data() + pos + 1), len);
    pos += std::size_t{len} + 1;
  }
}

bool decode_message(std::span<const std::uint8_t> packet, DnsMessage& msg, const char*& error) {
  msg = DnsMessage{};
  Reader r(packet, 0);
  std::uint16_t counts[4]{};
  if (!r.u16(msg.id) || !r.u16(msg.flags) || !r.u16(counts[0]) || !r.u16(counts[1]) ||
      !r.u16(counts[2]) || !r.u16(counts[3])) {
    error = "DNS header is truncated";
    return false;
  }
  std::size_t offset = r.pos();
  for (std::uint16_t i = 0; i < counts[0]; ++i) {
    Question q;
    if (!decode_name(packet, offset, q.name, error)) return false;
    Reader qr(packet, offset);
    std::uint16_t qclass = 0;
    if (!qr.u16(q.type) || !qr.u16(qclass)) {
      error = "DNS question is truncated";
      return false;
    }
    q.unicast_response = (qclass & 0x8000) != 0;
    q.qclass = qclass & 0x7FFF;
    offset = qr.pos();
    msg.questions.push_back(std::move(q));
  }
  std::vector<ResourceRecord>* sections[3] = {&msg.answers, &msg.authorities, &msg.additionals};
  for (int s = 0; s < 3; ++s) {
    for (std::uint16_t i = 0; i < counts[s + 1]; ++i) {
      ResourceRecord rr;
      if (!read_record(packet, offset, rr, error)) return false;
      sections[s]->push_back(std::move(rr));
    }
  }
  return true;
}

std::vector<std::uint8_t> encode_message(const DnsMessage& message) {
  Writer w;
  w.u16(message.id);
  w.u16(message.flags);
  w.u16(static_cast<std::uint16_t>(message.questions.size()));
  w.u16(static_cast<std::uint16_t>(message.answers.size()));
  w.u16(static_cast<std::uint16_t>(message.authorities.size()));
  w.u16(static_cast<std::uint16_t>(message.additionals.size()));
  for (const auto& q : message.questions) {
    w.name(q.name);
    w.u16(q.type);
    w.u16(static_cast<std::uint16_t>(q.qclass | (q.unicast_response ? 0x8000 : 0)));
  }
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    for (const auto& rr : *section) {
      w.name(rr.name);
      w.u16(rr.type);
      w.u16(static_cast<std::uint16_t>(rr.rclass | (rr.cache_flush ? 0x8000 : 0)));
      w.u32(rr.ttl);
      const std::size_t len_at = w.size();
      w.u16(0);
      switch (rr.type) {
        case kTypePtr:
          w.name(rr.data.target);
          break;
        case kTypeSrv:
          w.u16(rr.data.srv.priority);
          w.u16(rr.data.srv.weight);
          w.u16(rr.data.srv.port);
          w.name(rr.data.srv.target);
          break;
        case kTypeTxt:
          for (const auto& s : rr.data.txt) {
            const std::size_t n = std::min<std::size_t>(s.size(), 255);
            w.u8(static_cast<std::uint8_t>(n));
            w.bytes(s.data(), n);
          }
          break;
        case kTypeA:
          w.bytes(rr.data.address.bytes.data(), 4);
          break;
        case kTypeAaaa:
          w.bytes(rr.data.address.bytes.data(), 16);
          break;
        default:
          w.bytes(rr.data.raw.data(), rr.data.raw.size());
          break;
      }
      w.patch_u16(len_at, static_cast<std::uint16_t>(w.size() - len_at - 2));
    }
  }
  return w.take();
}

bool ResourceRecord::same_record(const ResourceRecord& other) const {
  if (type != other.type || rclass != other.rclass || !name.equals(other.name)) return false;
  switch (type) {
    case kTypePtr:
      return data.target.equals(other.data.target);
    case kTypeSrv:
      return data.srv.priority == other.data.srv.priority &&
             data.srv.weight == other.data.srv.weight && data.srv.port == other.data.srv.port &&
             data.srv.target.equals(other.data.srv.target);
    case kTypeTxt:
      return data.txt == other.data.txt;
    case kTypeA:
    case kTypeAaaa:
      return data.address == other.data.address;
    default:
      return data.raw == other.data.raw;
  }
}

std::vector<TxtProperty> txt_properties(const TxtStrings& strings) {
  std::vector<TxtProperty> out;
  for (const auto& s : strings) {
    const std::size_t eq = s.find('=');
    if (eq == 0 || s.empty()) continue;
    if (eq == std::string::npos) {
      out.push_back({s, std::nullopt});
    } else {
      out.push_back({s.substr(0, eq), s.substr(eq + 1)});
    }
  }
  return out;
}

}  // namespace zelvane::mdns

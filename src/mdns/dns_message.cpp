#include "mdns/dns_message.h"

namespace zelvane::mdns {

Result<DnsName> parse_dns_name(std::string_view text) {
  DnsName name;
  if (text == ".") return name;
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty()) return fail("Empty DNS name");
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view label = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty()) return fail("DNS name has an empty label");
    if (label.size() > kMaxLabel) return fail("DNS label longer than 63 bytes");
    name.labels.emplace_back(label);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (name.wire_length() > kMaxNameWire) return fail("DNS name longer than 255 bytes");
  return name;
}

Result<DnsName> read_name(std::span<const std::uint8_t> packet, std::size_t& offset) {
  DnsName name;
  const char* error = "";
  if (!decode_name(packet, offset, name, error)) return fail(error);
  return name;
}

Result<DnsMessage> parse_message(std::span<const std::uint8_t> packet) {
  DnsMessage msg;
  const char* error = "";
  if (!decode_message(packet, msg, error)) return fail(error);
  return msg;
}

}  // namespace zelvane::mdns

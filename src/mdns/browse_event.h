// What a browse reports. A stream of these ends when the engine shuts down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mdns/dns_message.h"
#include "net/address.h"

namespace zelvane::mdns {

struct ResolvedAddress {
  IpAddress ip;
  std::uint32_t scope_id = 0;  // the arrival interface, for IPv6 link-local addresses only
  bool operator==(const ResolvedAddress&) const = default;
};

struct BrowseStarted {
  std::string service_type;
};

struct InstanceResolved {
  std::string service_type;
  std::string fullname;  // instance label followed by the service type, as received
  std::string host;
  std::uint16_t port = 0;
  std::vector<ResolvedAddress> addresses;  // sorted, without duplicates
  std::vector<TxtProperty> txt;
  bool operator==(const InstanceResolved&) const = default;
};

struct InstanceRemoved {
  std::string service_type;
  std::string fullname;
};

using BrowseEvent = std::variant<BrowseStarted, InstanceResolved, InstanceRemoved>;

// The first property whose key matches ignoring ASCII case. The outer optional is empty when no
// key matches; the inner one when the key stands without "=".
std::optional<std::optional<std::string>> find_txt(const std::vector<TxtProperty>& txt,
                                                   std::string_view key);

}  // namespace zelvane::mdns

// What a session is given to work on: the target receiver and what the user has stored for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "net/address.h"
#include "tls/fingerprint.h"

namespace zelvane {

// One receiver as the device list knows it: discovered, typed by hand, or the probe's target.
struct DeviceRecord {
  std::string id;        // TXT id of a discovered receiver; "manual:..." for typed addresses
  std::string name;      // shown on the device card
  std::string kind;      // "Android", "iPad / iPhone", "Receiver", "Test"
  std::string fullname;  // mDNS instance name with its service type; empty when not discovered
  SocketAddress address;
  bool operator==(const DeviceRecord&) const = default;
};

struct SessionConfig {
  DeviceRecord device;
  std::optional<std::string> credential;  // the stored pairing credential, in the clear in memory only
  Sha256Digest pin{};  // all zero: nothing pinned yet
  bool extend = true;
  std::uint8_t quality = 60;
};

}  // namespace zelvane

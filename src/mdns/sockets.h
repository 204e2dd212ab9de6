// The few socket calls the engine makes, over BSD sockets or Winsock: sockets.cpp has what both
// spell alike, sockets_posix.cpp and sockets_win.cpp what they do not. Only calls live here;
// which interfaces to join and what to send is decided in engine.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mdns/interfaces.h"
#include "net/address.h"
#include "util/error.h"

namespace zelvane::mdns::sys {

using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

struct Datagram {
  std::vector<std::uint8_t> bytes;
  IpAddress source;
  std::uint16_t source_port = 0;
  std::uint32_t source_scope = 0;
  std::uint32_t interface_index = 0;  // from the packet-info control message; 0 when missing
};

Status startup();
// Bound to the wildcard address on `port`, address reuse on (another responder may hold the
// port), multicast TTL 255 and loopback on, arrival-interface info requested.
Result<Handle> open_multicast(bool v6, std::uint16_t port);
Status join_group(Handle h, bool v6, const InterfaceAddress& iface);
Status leave_group(Handle h, bool v6, const InterfaceAddress& iface);
Status send_group(Handle h, bool v6, const InterfaceAddress& iface, std::uint16_t port,
                  std::span<const std::uint8_t> bytes);
// A loopback socket that wakes the wait when wake() sends it a byte.
Result<Handle> open_wake();
void wake(Handle h);
// Indexes of the readable handles, empty after the timeout.
Result<std::vector<std::size_t>> wait_readable(std::span<const Handle> handles,
                                               std::chrono::milliseconds timeout);
std::optional<Datagram> receive(Handle h);
void close(Handle h);

}  // namespace zelvane::mdns::sys

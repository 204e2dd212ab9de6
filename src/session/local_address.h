// The local-network rule: a session only ever dials a private, loopback or link-local address,
// so a typed or discovered address cannot send the stream across the internet.
#pragma once

#include "net/address.h"
#include "util/error.h"

namespace zelvane {

Result<SocketAddress> require_local_address(const SocketAddress& address);

}  // namespace zelvane

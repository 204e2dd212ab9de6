// Any bytes at all: the parser must give a message or refuse, never read out of bounds, and what
// it accepts must survive being written and read again.
#include <cstddef>
#include <cstdint>

#include "mdns/dns_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelvane::mdns::DnsMessage msg;
  const char* error = nullptr;
  if (zelvane::mdns::decode_message({data, size}, msg, error)) {
    zelvane::mdns::DnsMessage again;
    if (!zelvane::mdns::decode_message(zelvane::mdns::encode_message(msg), again, error)) {
      __builtin_trap();
    }
  }
  return 0;
}

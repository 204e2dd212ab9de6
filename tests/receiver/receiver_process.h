// Starts tests/receiver/receiver.py for one test and reads what it reports. Works natively and
// from the Windows test programs under Wine, which start the Linux interpreter directly; all
// exchange goes through files in a folder under /tmp (Z:\tmp under Wine), because Wine gives no
// waitable handle for a Linux process.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "net/address.h"
#include "tls/fingerprint.h"
#include "util/error.h"
#include "util/json.h"

namespace zelvane::testing {

struct ReceiverOptions {
  std::string mode = "tls";  // tls, backlog, closed-port
  std::string key = "p256";  // p256, p384, ed25519, rsa
  std::string tls = "any";   // any, 1.2, 1.3
  std::string host = "127.0.0.1";  // any local address literal: ::1, a namespace's own address
  Json scenario = Json::array();
  int connections = 1;
  int timeout_seconds = 90;
};

class Receiver {
 public:
  static Result<std::unique_ptr<Receiver>> start(const ReceiverOptions& options);
  ~Receiver();

  SocketAddress address() const;
  const Json& info() const { return info_; }
  Sha256Digest fingerprint() const;

  // The record once the receiver has finished every connection, or the error after `timeout`.
  Result<Json> wait_record(std::chrono::seconds timeout = std::chrono::seconds(40));

  struct Process;

 private:
  Receiver() = default;
  std::string dir_native_;  // as this program opens it
  std::string dir_unix_;    // as the receiver sees it
  Json info_;
  std::unique_ptr<Process> process_;
};

}  // namespace zelvane::testing

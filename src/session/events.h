// What a session tells the UI, and how a failed session is explained to the user.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "util/error.h"

namespace zelvane {

struct FailureReport {
  std::string zh;
  std::string en;
  std::string details;  // the whole error chain
  bool refresh = false;  // the device list should be refreshed
  bool operator==(const FailureReport&) const = default;
};

namespace event {
struct Paired {
  std::string id;
  std::string fingerprint;  // 64 upper-case hex digits: the new pin
  std::string credential;   // secret: never printed
};
struct Status {
  std::string text;
};
struct Connected {
  std::uint32_t width = 0, height = 0, fps = 0;
};
struct Finished {
  std::string text;
};
struct Failed {
  FailureReport report;
};
}  // namespace event

using SessionEvent =
    std::variant<event::Paired, event::Status, event::Connected, event::Finished, event::Failed>;

struct TaggedEvent {
  std::string device_id;
  std::uint64_t session_number = 0;
  SessionEvent event;
};

// The structured diagnostic form the probe run prints; never shows a fingerprint or credential.
std::string session_event_debug(const SessionEvent& event);

// 0 timed out, 1 unreachable, 2 refused, 3 blocked locally, 4 local address not usable, 5 other.
int connect_error_class(const Error& io_error);

FailureReport friendly_failure(const Error& error);

}  // namespace zelvane

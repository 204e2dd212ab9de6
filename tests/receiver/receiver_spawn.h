// The platform half of receiver_process.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "receiver/receiver_process.h"

namespace zelvane::testing {

// A pid natively, a process handle (null under Wine for a Linux program) on Windows. The
// destructor waits for the process where it can.
struct Receiver::Process {
  std::intptr_t id = -1;
  ~Process();
};

// A new empty folder: (path for this program, the same path as a Linux process sees it).
Result<std::pair<std::string, std::string>> make_receiver_dir();

// Starts the Python interpreter with args, its output going to the Linux path `log`. Destroying
// the result waits for the process where that is possible.
Result<std::unique_ptr<Receiver::Process>> spawn_receiver(const std::vector<std::string>& args,
                                                          const std::string& log);

}  // namespace zelvane::testing

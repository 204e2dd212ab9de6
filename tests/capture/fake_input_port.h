// An input port that records what would have gone to SendInput, and can refuse it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "win/capture/input_rules.h"

namespace zelvane::testing {

class FakeInputPort : public InputPort {
 public:
  bool send(const MouseInput& input) override {
    sent.push_back(input);
    if (log != nullptr) log->push_back("input.send " + describe(input));
    return accept;
  }
  VirtualScreen virtual_screen() override {
    ++screen_reads;
    return screen;
  }

  static std::string describe(const MouseInput& m) {
    char text[64];
    std::snprintf(text, sizeof text, "0x%X %d %d %d", m.flags, m.dx, m.dy, m.mouse_data);
    return text;
  }

  bool accept = true;
  VirtualScreen screen{0, 0, 1920, 1080};
  std::vector<MouseInput> sent;
  int screen_reads = 0;
  std::vector<std::string>* log = nullptr;  // when set, each send is also written here
};

}  // namespace zelvane::testing

// The receiver's input reaching Windows: SendInput with one mouse INPUT per call, and the
// virtual-screen metrics read afresh for every touch. The decisions are in input_rules.h.
#pragma once

#include "win/capture/input_rules.h"

namespace zelvane::win {

// Stateless; one may serve every source of the process.
class SendInputPort final : public InputPort {
 public:
  bool send(const MouseInput& input) override;
  VirtualScreen virtual_screen() override;
};

}  // namespace zelvane::win

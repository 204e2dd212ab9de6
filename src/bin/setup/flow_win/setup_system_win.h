// The setup flow's system on Windows: every operation of SetupSystem made with the real calls.
#pragma once

#include <memory>

#include "bin/setup/flow/setup_flow.h"

namespace zelvane::setup {

std::unique_ptr<SetupSystem> make_windows_setup_system();

}  // namespace zelvane::setup

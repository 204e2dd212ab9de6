// The three things the program can do, chosen by main from the first argument.
#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace zelvane {

// "--probe LOCAL_IP:PORT SHA256 FIXTURE.frames SECONDS": args are the four values.
Status run_probe(const std::vector<std::string>& args);

// Defined per platform (entry_win.cpp / entry_posix.cpp).
Status run_prepare_display();
Status run_windowed();

// The whole command line after the program name; returns the exit status.
int run_main(const std::vector<std::string>& args);

}  // namespace zelvane

// Screenshots and OCR for Windows test programs under Wine, which cannot call xwd or tesseract
// themselves: they run tests/e2e/desktop.py as a Linux process. The program runs through
// tests/e2e/wine_prefix_run.py, which gives it a display, a prefix and the variables read here.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "util/error.h"

namespace zelvane::testing {

struct LinuxRun {
  int status = -1;
  std::string output;  // standard output and error together
};

// /bin/sh -c SCRIPT as a Linux process, waited for through files (Wine gives no waitable
// handle for it). OCR beside a full parallel Wine run has taken over a minute, hence the default.
Result<LinuxRun> run_linux(const std::string& script, std::chrono::seconds timeout = std::chrono::seconds(180));

// Whether the harness's variables are there; tests that need them skip otherwise.
bool desktop_available();

// A picture of the window's rectangle on the screen, kept among the artifacts as NAME.png;
// the Linux path of the picture.
Result<std::string> screenshot(HWND window, const std::string& name);

// What OCR does not read of `texts` in the picture: empty when every text was read, else the
// helper's report (the missing texts, then all it read).
std::string unread(const std::string& picture, const std::string& lang, const std::vector<std::string>& texts);

// The addresses Wine's browser was asked to open, in order.
std::vector<std::string> browser_log();

// Linux form of a Z: path, and back.
std::string unix_path(const std::string& windows_path);

}  // namespace zelvane::testing

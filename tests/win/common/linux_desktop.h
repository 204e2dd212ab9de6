// Looking at the Xvfb screen from inside a Wine test program, which cannot call xwd, convert or
// tesseract itself: it runs them as Linux processes. CreateProcessW of a Unix program under Wine
// forks and execs it without a handle to wait on, so each command ends by writing its status
// into a file that the test waits for.
//
// The harness (tests/e2e/wine_prefix_run.py, tests/win/shell/run_shell_tests.sh) gives the
// program a display, a prefix and the variables read here:
//   ZELVANE_TEST_ARTIFACTS    where screenshots go (a Z: or Linux path; /tmp without it)
//   ZELVANE_TEST_DESKTOP      tests/e2e/desktop.py, for its OCR reading
//   ZELVANE_TEST_BROWSER_LOG  the file that the recorder standing in for Wine's browser fills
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

// /bin/sh running SCRIPT as a Linux process, waited for through files. The script goes through
// a file too: the Windows command line would turn non-ASCII text into the Unix locale's code
// page, and its quoting is not the shell's. OCR beside a full parallel Wine run has taken over
// a minute, hence the default.
Result<LinuxRun> run_linux(const std::string& script, std::chrono::seconds timeout = std::chrono::seconds(180));

// TEXT in single quotes for the shell.
std::string quoted(const std::string& text);

// Linux form of a Z: path; a Linux path stays as it is.
std::string unix_path(const std::string& windows_path);

// Whether wine_prefix_run.py's variables are there; tests that need them skip otherwise.
bool desktop_available();

// A picture of the whole screen, or of the window's rectangle on it, kept among the artifacts as
// NAME.png; the Linux path of the picture.
Result<std::string> screenshot(const std::string& name);
Result<std::string> screenshot(HWND window, const std::string& name);

// Whether the window or one of its controls has a part waiting for WM_PAINT: a picture taken
// before it is painted shows it as the last handler left it half drawn.
bool paint_pending(HWND window);

// What desktop.py's OCR does not read of `texts` in the picture: empty when every text was read,
// else its report (the missing texts, then all it read).
std::string unread(const std::string& picture, const std::string& lang, const std::vector<std::string>& texts);

// The text tesseract reads in the part (x, y, width, height, screen pixels) of a screenshot,
// upscaled twice; inverted for white text on a dark fill. lang is "eng" or "chi_sim". Empty when
// the commands failed.
std::string ocr(const std::string& png, int x, int y, int width, int height, const std::string& lang,
                bool inverted = false);

// The colour of one screen pixel of a screenshot, as "r,g,b".
std::string pixel(const std::string& png, int x, int y);

// Lower-cased, with everything but letters, digits and CJK characters dropped, so that OCR's
// spacing and punctuation do not matter.
std::string squeezed(const std::string& text);

// The addresses Wine's browser was asked to open, in order.
std::vector<std::string> browser_log();

}  // namespace zelvane::testing

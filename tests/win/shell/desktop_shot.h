// Looking at the Xvfb screen from inside a Wine test: Linux programs (xwd, convert, tesseract)
// started through CreateProcessW, which under Wine forks and execs them without a handle to wait
// on, so each command ends by writing its status into a file that the test waits for.
#pragma once

#include <string>

namespace zelvane::testing {

// Runs /bin/sh -c script; the status, or -1 when it did not end within timeout_ms.
int run_linux(const std::string& script, int timeout_ms = 120000);

// A folder for this run's screenshots: ZELVANE_SHOTS (a Linux path) or /tmp.
std::string shots_folder();

// Photographs the whole screen into <shots>/<name>.png; the Linux path, empty on failure.
std::string screenshot(const std::string& name);

// The text tesseract reads in the part (x, y, width, height, screen pixels) of a screenshot,
// upscaled twice; inverted for white text on a dark fill. lang is "eng" or "chi_sim".
std::string ocr(const std::string& png, int x, int y, int width, int height, const std::string& lang,
                bool inverted = false);

// The colour of one screen pixel of a screenshot, as "r,g,b".
std::string pixel(const std::string& png, int x, int y);

// Lower-cased, with everything but letters, digits and CJK characters dropped, so that OCR's
// spacing and punctuation do not matter.
std::string squeezed(const std::string& text);

}  // namespace zelvane::testing

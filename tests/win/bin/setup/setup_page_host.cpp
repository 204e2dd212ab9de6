// Shows the completion page in a process of its own, so a test can read and drive it from outside
// as a user's tools would. The exit code carries the choices: 1 for open now, 2 for the desktop
// shortcut, added; 10 when the page failed (its error on standard error).
#include <cstdio>
#include <string>

#include "bin/setup/win/completion_page.h"
#include "win/common/wide.h"

int wmain(int argc, wchar_t** argv) {
  const std::string text = argc > 1 ? zelvane::win::utf8_from_wide(argv[1], std::wcslen(argv[1])) : "";
  auto choices = zelvane::setup::show_completion_page(text);
  if (!choices) {
    std::fprintf(stderr, "%s\n", choices.error().chain_text().c_str());
    return 10;
  }
  return (choices->open_now ? 1 : 0) + (choices->create_desktop_shortcut ? 2 : 0);
}

// copy_installation_tree on the real file system, for the shell test that makes links with ln -s:
// "copied", or "error: " and the error chain with exit status 1.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "bin/setup/flow_win/registration_win.h"
#include "bin/setup/staging/staging.h"
#include "win/common/wide.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: copy_tree_tool SOURCE DESTINATION\n", stderr);
    return 2;
  }
  zelvane::setup::WinFileSystem files;
  const zelvane::Status status = zelvane::setup::copy_installation_tree(
      files, zelvane::win::utf8_from_wide(argv[1], std::wcslen(argv[1])),
      zelvane::win::utf8_from_wide(argv[2], std::wcslen(argv[2])));
  const std::string line = status ? "copied" : "error: " + status.error().chain_text();
  std::printf("%s\n", line.c_str());
  return status ? 0 : 1;
}

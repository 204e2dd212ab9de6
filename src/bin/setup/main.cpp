#include <windows.h>

#include <shellapi.h>

#include <vector>

#include "bin/setup/run_setup.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything can load a DLL: only the system folder is searched, never the folder the
  // installer was downloaded to.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring_view> arguments;
  for (int i = 0; argv != nullptr && i < count; ++i) arguments.emplace_back(argv[i]);
  const int status = zelvane::setup::run_setup(arguments);
  LocalFree(argv);
  return status;
}

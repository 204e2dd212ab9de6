#include <windows.h>

#include <shellapi.h>

#include <vector>

#include "bin/setup/run_setup.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The image imports only KnownDLLs, which Windows never takes from the installer's folder; every
  // other DLL (the delay-loaded dxgi and CRYPT32, and whatever the code loads itself) is loaded
  // after this line, so only the system folder is searched, never the folder the installer was
  // downloaded to.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring_view> arguments;
  for (int i = 0; argv != nullptr && i < count; ++i) arguments.emplace_back(argv[i]);
  const int status = zelvane::setup::run_setup(arguments);
  LocalFree(argv);
  return status;
}

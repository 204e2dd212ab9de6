// A stand-in for the sender in installer tests, so that no test starts the real one. Started
// without arguments it writes marker.txt beside itself (its command line, then its current folder,
// UTF-8, one per line) and ends; with --sleep it waits a minute, to be found running.
#include <windows.h>

#include <cstdio>
#include <string>

#include "test_program_text.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
  if (std::wstring(arguments).find(L"--sleep") != std::wstring::npos) {
    Sleep(60'000);
    return 0;
  }
  wchar_t self[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  std::wstring path(self, n);
  path = path.substr(0, path.find_last_of(L'\\') + 1) + L"marker.txt";
  wchar_t folder[MAX_PATH * 4];
  const DWORD m = GetCurrentDirectoryW(static_cast<DWORD>(std::size(folder)), folder);
  const std::string text = utf8(GetCommandLineW()) + "\n" + utf8(std::wstring(folder, m)) + "\n";
  // Written under another name and renamed, so a reader never sees half a record.
  const std::wstring partial = path + L".part";
  FILE* f = _wfopen(partial.c_str(), L"wb");
  if (f == nullptr) return 1;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  return MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

// Our own powershell.exe for test prefixes, where Wine's is a stub that returns 0 for every script.
// It records how it was started, answers with an exit code chosen per kind of script, and acts out
// the running check by listing processes itself.
//
//   ZELVANE_PS_LOG             a file that gets one record per run: the command line, then each
//                              argument, one per line, then a line "--end--" (UTF-8)
//   ZELVANE_PS_EXIT_<KIND>     the exit code for scripts of that kind: RUNNING, CATALOG,
//                              SHORTCUT_CREATE, SHORTCUT_REMOVE, OTHER
// Without an exit code the running check exits 3 when a Zelvane.exe runs from inside the folder it
// names (2 when processes cannot be listed), the shortcut scripts make or remove the shortcut they
// name (standin_shortcuts.h), and every other script exits 0.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>

#include "standin_shortcuts.h"

#include "test_program_text.h"

namespace {


std::wstring environment(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  if (n == 0 || n >= 4096) return {};
  return std::wstring(buffer, n);
}

void record(int argc, wchar_t** argv) {
  const std::wstring log = environment(L"ZELVANE_PS_LOG");
  if (log.empty()) return;
  FILE* f = _wfopen(log.c_str(), L"ab");
  if (f == nullptr) return;
  std::string text = utf8(GetCommandLineW()) + "\n";
  for (int i = 0; i < argc; ++i) text += utf8(argv[i]) + "\n";
  text += "--end--\n";
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

const wchar_t* kind_of(const std::wstring& script) {
  if (script.find(L"Get-CimInstance Win32_Process") != std::wstring::npos) return L"RUNNING";
  if (script.find(L"Get-AuthenticodeSignature") != std::wstring::npos) return L"CATALOG";
  if (script.find(L"$s.Save()") != std::wstring::npos) return L"SHORTCUT_CREATE";
  if (script.find(L"Remove-Item") != std::wstring::npos) return L"SHORTCUT_REMOVE";
  return L"OTHER";
}

bool is_single_quote(wchar_t c) { return c == L'\'' || (c >= 0x2018 && c <= 0x201B); }

// The text of the literal that starts after "$root='": a doubled quote character stands for one.
std::wstring root_of(const std::wstring& script) {
  const std::wstring marker = L"$root='";
  std::size_t at = script.find(marker);
  if (at == std::wstring::npos) return {};
  at += marker.size();
  std::wstring root;
  while (at < script.size()) {
    const wchar_t c = script[at];
    if (is_single_quote(c)) {
      if (at + 1 < script.size() && is_single_quote(script[at + 1])) {
        root += c;
        at += 2;
        continue;
      }
      break;
    }
    root += c;
    ++at;
  }
  return root + L"\\";
}

bool starts_with_ignoring_case(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size()) return false;
  return CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

int running_check(const std::wstring& script) {
  const std::wstring root = root_of(script);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 2;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  int code = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, L"Zelvane.exe") != 0) continue;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    wchar_t path[MAX_PATH * 4];
    DWORD size = static_cast<DWORD>(std::size(path));
    if (QueryFullProcessImageNameW(process, 0, path, &size) && starts_with_ignoring_case(std::wstring(path, size), root)) {
      code = 3;
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  record(argc, argv);
  const std::wstring script = argc >= 5 ? argv[4] : L"";
  const std::wstring kind = kind_of(script);
  const std::wstring chosen = environment((L"ZELVANE_PS_EXIT_" + kind).c_str());
  if (!chosen.empty()) return static_cast<int>(std::wcstoul(chosen.c_str(), nullptr, 10));
  if (kind == L"RUNNING") return running_check(script);
  if (kind == L"SHORTCUT_CREATE" || kind == L"SHORTCUT_REMOVE") {
    return act_out_shortcut_script(script).value_or(1);
  }
  return 0;
}

// Our own powershell.exe for test prefixes, where Wine's is a stub that returns 0 for every script.
// It records how it was started, answers with an exit code chosen per kind of script, and acts out
// the running check by listing processes itself.
//
//   ZELVANE_PS_LOG             a file that gets one record per run: the command line, then each
//                              argument, one per line, then a line "--end--" (UTF-8)
//   ZELVANE_PS_ENV_LOG         a file that gets one line per run, four fields separated by tabs:
//                              the kind, "module-path-first" or "no-module-path" (see below), the
//                              PSModulePath ("-" for none) and the current folder
//   ZELVANE_PS_SET_ASIDE       a folder whose backup folders are moved away first (see below)
//   ZELVANE_PS_EXIT_<KIND>     the exit code for scripts of that kind: RUNNING, CATALOG,
//                              SHORTCUT_CREATE, SHORTCUT_REMOVE, OTHER
// A script that does not begin by setting PSModulePath from $PSHOME, in the installer's words, is
// not acted on at all: it exits 91, whatever exit code was chosen for its kind. Otherwise, without
// an exit code, the running check does what its text says (exit 90 when the text is not the
// installer's), the shortcut scripts make or remove the shortcut they name (standin_shortcuts.h),
// and every other script exits 0.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "standin_shortcuts.h"

#include "test_program_text.h"

namespace {


std::wstring environment(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  if (n == 0 || n >= 4096) return {};
  return std::wstring(buffer, n);
}

const wchar_t* kind_of(const std::wstring& script);

// The statement every script of the installer must start with, spelled out here on purpose: a
// script that loses it, or gets it later than first, is refused.
constexpr std::wstring_view kModulePathFirst = L"$env:PSModulePath=$PSHOME+'\\Modules';";
constexpr int kNoModulePath = 91;

// One line per run: the kind of script, whether it starts with the module path, the PSModulePath
// it was given ("-" for none) and the folder it was started in, separated by tabs.
void record_environment(const std::wstring& body, bool module_path_first) {
  const std::wstring log = environment(L"ZELVANE_PS_ENV_LOG");
  if (log.empty()) return;
  FILE* f = _wfopen(log.c_str(), L"ab");
  if (f == nullptr) return;
  wchar_t value[32768];
  const DWORD n = GetEnvironmentVariableW(L"PSModulePath", value, 32768);
  wchar_t folder[32768];
  const DWORD m = GetCurrentDirectoryW(32768, folder);
  const auto field = [](const wchar_t* text, DWORD length) {
    return length == 0 || length >= 32768 ? std::string("-") : utf8(std::wstring(text, length));
  };
  const std::string text = utf8(kind_of(body)) + "\t" +
                           (module_path_first ? "module-path-first" : "no-module-path") + "\t" +
                           field(value, n) + "\t" + field(folder, m) + "\n";
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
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

// The running check as the script spells it: the folder, what is appended to it, the process
// name, the comparison and both exit codes are read from the script, the rest must be the
// installer's text word for word. Anything else is not understood and exits 90, so a changed
// script fails the tests instead of meeting a rule of the stand-in's own.
const std::wregex kRunningCheck(
    LR"(^\$ErrorActionPreference='Stop';try\{\$root='((?:[^'\u2018-\u201B]|['\u2018-\u201B]{2})*)'\+'([^'\u2018-\u201B]*)';)"
    LR"(\$p=@\(Get-CimInstance Win32_Process -Filter "Name='([^']+)'" -ErrorAction Stop \| )"
    LR"(Where-Object \{\$_\.ExecutablePath -and \$_\.ExecutablePath\.StartsWith\(\$root,)"
    LR"(\[StringComparison\]::(Ordinal|OrdinalIgnoreCase)\)\}\);if\(\$p\.Count -gt 0\)\{exit (\d+)\}\}catch\{exit (\d+)\}$)");
constexpr int kNotUnderstood = 90;

// A single-quoted literal's text: a doubled quote character stands for one.
std::wstring literal_text(const std::wstring& quoted) {
  std::wstring out;
  for (std::size_t at = 0; at < quoted.size(); ++at) {
    out += quoted[at];
    const bool quote = quoted[at] == L'\'' || (quoted[at] >= 0x2018 && quoted[at] <= 0x201B);
    if (quote) ++at;
  }
  return out;
}

bool starts_with(const std::wstring& text, const std::wstring& prefix, bool ignore_case) {
  if (text.size() < prefix.size()) return false;
  return CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                              static_cast<int>(prefix.size()), ignore_case ? TRUE : FALSE) == CSTR_EQUAL;
}

int running_check(const std::wstring& script) {
  std::wsmatch m;
  if (!std::regex_match(script, m, kRunningCheck)) return kNotUnderstood;
  const std::wstring root = literal_text(m[1].str()) + m[2].str();
  const std::wstring name = m[3].str();
  const bool ignore_case = m[4].str() == L"OrdinalIgnoreCase";
  const int found = std::stoi(m[5].str());
  const int failed = std::stoi(m[6].str());
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return failed;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  int code = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    // A WMI filter compares names without regard to case.
    if (_wcsicmp(entry.szExeFile, name.c_str()) != 0) continue;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    wchar_t path[MAX_PATH * 4];
    DWORD size = static_cast<DWORD>(std::size(path));
    if (QueryFullProcessImageNameW(process, 0, path, &size) &&
        starts_with(std::wstring(path, size), root, ignore_case)) {
      code = found;
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return code;
}

}  // namespace

// ZELVANE_PS_SET_ASIDE names a folder: every ".rollback-" folder in it is renamed to the same name
// followed by ".held" before the script is answered, as if another program held it, so the
// installer's next rename of it fails.
void set_aside_backups() {
  const std::wstring folder = environment(L"ZELVANE_PS_SET_ASIDE");
  if (folder.empty()) return;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"\\.rollback-*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> names;
  do {
    const std::wstring name = entry.cFileName;
    if (name.size() < 5 || name.substr(name.size() - 5) != L".held") names.push_back(name);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  for (const std::wstring& name : names) {
    MoveFileExW((folder + L"\\" + name).c_str(), (folder + L"\\" + name + L".held").c_str(), 0);
  }
}

int wmain(int argc, wchar_t** argv) {
  record(argc, argv);
  const std::wstring script = argc >= 5 ? argv[4] : L"";
  const bool module_path_first = script.starts_with(kModulePathFirst);
  // What follows the module path is the script as the rest of the stand-in reads it.
  const std::wstring body = module_path_first ? script.substr(kModulePathFirst.size()) : script;
  record_environment(body, module_path_first);
  if (!module_path_first) return kNoModulePath;
  set_aside_backups();
  const std::wstring kind = kind_of(body);
  const std::wstring chosen = environment((L"ZELVANE_PS_EXIT_" + kind).c_str());
  if (!chosen.empty()) return static_cast<int>(std::wcstoul(chosen.c_str(), nullptr, 10));
  if (kind == L"RUNNING") return running_check(body);
  if (kind == L"SHORTCUT_CREATE" || kind == L"SHORTCUT_REMOVE") {
    return act_out_shortcut_script(body).value_or(1);
  }
  return 0;
}

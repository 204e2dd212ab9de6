// The installer's Windows layer under Wine, in a prefix of its own with our stand-in powershell.exe
// (run_in_prefix.sh). No test here starts the real sender: a marker program of ours stands in.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bin/setup/core/command_line.h"
#include "bin/setup/core/names.h"
#include "bin/setup/core/powershell.h"
#include "bin/setup/core/product_name.h"
#include "bin/setup/core/texts.h"
#include "bin/setup/win/completion_page.h"
#include "bin/setup/win/powershell_runner.h"
#include "bin/setup/win/setup_locks.h"
#include "bin/setup/win/setup_ui.h"
#include "bin/setup/win/shell_launch.h"
#include "win/common/scoped_handle.h"
#include "win/common/wide.h"
#include "win/common/win_error.h"

namespace zelvane::setup {
namespace {

using namespace std::chrono_literals;
using win::ScopedKernelHandle;
using win::utf8_from_wide;
using win::wide_from_utf8;

std::string utf8(const std::wstring& text) { return utf8_from_wide(text.data(), text.size()); }

// The tests hand this the program paths set by the build. The separators are turned round because
// the results go to CopyFileW and CreateProcessW as native paths.
std::wstring windows_path(const char* build_path) {
  std::wstring path = wide_from_utf8(build_path);
  std::ranges::replace(path, L'/', L'\\');
  return path;
}

// Asks every 20 ms, so done runs many times and must be harmless to repeat. It runs on the
// caller's thread.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // Asked once more after the limit, so a condition that came true during the last sleep still
  // counts.
  return done();
}

// A folder of its own under the temporary folder, removed with everything in it afterwards.
class TempFolder {
 public:
  // The process id keeps runs side by side apart. GetTempPathW ends its answer with a backslash,
  // so the name is joined directly. What an earlier process with the same id left behind is
  // cleared first, so each test starts with an empty folder.
  explicit TempFolder(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId());
    remove_tree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() { remove_tree(path_); }
  const std::wstring& path() const { return path_; }
  std::string utf8_path() const { return utf8(path_); }

  // Empties the folder depth first, because RemoveDirectoryW takes only empty folders. A folder
  // that does not exist makes the calls fail with no further effect, which is why the constructor
  // can call this before anything has been created.
  static void remove_tree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        // Both entries are listed in ordinary folders. Following them would recurse into the same
        // folder without end, or climb into its parent and delete there.
        if (name == L"." || name == L"..") continue;
        const std::wstring child = folder + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          remove_tree(child);
        } else {
          DeleteFileW(child.c_str());
        }
      } while (FindNextFileW(find, &entry));
      // Closed before RemoveDirectoryW, since an open search keeps the folder in use.
      FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
  }

 private:
  std::wstring path_;
};

std::string read_file(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A newline at the end opens no further line: "a\nb\n" gives two lines, and an empty text gives
// none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// The stand-in's records, each the lines between two "--end--".
std::vector<std::vector<std::string>> standin_records(const std::wstring& log) {
  // Starts with one open record, and every "--end--" closes it by opening the next.
  std::vector<std::vector<std::string>> records(1);
  for (const std::string& line : lines_of(read_file(log))) {
    if (line == "--end--") {
      records.emplace_back();
    } else {
      records.back().push_back(line);
    }
  }
  // The last entry was opened but never closed. Two complete runs leave three entries here and
  // give two; a missing or empty log leaves one and gives none.
  records.pop_back();
  return records;
}

// Environment for the stand-in, set for this process and so inherited by PowerShell; undone after.
class ScopedEnvironment {
 public:
  // Must be made before the process that is to inherit the variable starts. The destructor removes
  // the variable instead of bringing back an earlier value, so two of these for the same name must
  // not overlap.
  ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedEnvironment() { SetEnvironmentVariableW(name_, nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // Not a copy: the name must outlive this object. The tests pass literals.
  const wchar_t* name_;
};

// The id is kept beside the handle because windows are looked up by the id of the process that
// owns them. When the start failed, the handle is not valid and the id is 0.
struct Started {
  ScopedKernelHandle process;
  DWORD id = 0;
};

// Callers must check the handle with ASSERT_TRUE before they use it, since a failed start is
// recorded here but does not end the test. The arguments go in as they are, so a caller quotes any
// that hold blanks.
Started start_process(const std::wstring& program, const std::wstring& arguments) {
  // The program is quoted because the test folders have blanks in their names: C:\a b\x.exe with
  // --sleep becomes "C:\a b\x.exe" --sleep.
  std::wstring line = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    ADD_FAILURE() << "could not start " << utf8(program) << ": " << GetLastError();
    return {};
  }
  // Only the process is waited for. Closing the thread's handle does not stop the thread.
  CloseHandle(info.hThread);
  return {ScopedKernelHandle(info.hProcess), info.dwProcessId};
}

// A process that outlasts the limit is ended, so that it cannot disturb later tests or keep its
// files in use. The 99 returned then differs from each exit code the tests here expect.
DWORD wait_exit(const Started& started, DWORD milliseconds = 20'000) {
  if (WaitForSingleObject(started.process.get(), milliseconds) != WAIT_OBJECT_0) {
    TerminateProcess(started.process.get(), 99);
    ADD_FAILURE() << "process did not end";
    return 99;
  }
  DWORD code = 0;
  GetExitCodeProcess(started.process.get(), &code);
  return code;
}

std::wstring window_text(HWND window) {
  wchar_t buffer[2048];
  // WM_GETTEXT is sent directly because GetWindowTextW does not fetch the text of a control in
  // another process. Text longer than the buffer is cut to 2047 characters and the terminator.
  const LRESULT n = SendMessageW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer));
  return std::wstring(buffer, static_cast<std::size_t>(n));
}

// A top-level window of the class owned by the process (any process when pid is 0).
HWND find_window_of(const wchar_t* class_name, DWORD pid) {
  // Carries the question in and the answer out through the LPARAM. The callback has to be a plain
  // function pointer, so the lambda can capture nothing.
  struct Search {
    const wchar_t* class_name;
    DWORD pid;
    HWND found;
  } search{class_name, pid, nullptr};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        wchar_t name[256];
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (GetClassNameW(window, name, 256) && std::wstring(name) == s->class_name && IsWindowVisible(window) &&
            (s->pid == 0 || owner == s->pid)) {
          s->found = window;
          // FALSE ends the enumeration, so the first match is kept. Hidden windows never match,
          // because of the visibility test above.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND wait_for_window(const wchar_t* class_name, DWORD pid) {
  HWND found = nullptr;
  // The window is kept from inside the condition, so the one returned is the one that ended the
  // wait. After 15 seconds without a match the result is null, and callers must check for it.
  wait_until([&] { return (found = find_window_of(class_name, pid)) != nullptr; }, 15s);
  return found;
}

struct Box {
  std::string caption;
  std::string text;
};

// Reads the message box, answers it with the button, and gives what it said.
Box answer_box(DWORD pid, int button) {
  // #32770 is the window class of system dialogs, message boxes among them. With more than one
  // dialog open in the process, the first one enumerated would be answered.
  HWND box = wait_for_window(L"#32770", pid);
  if (box == nullptr) {
    ADD_FAILURE() << "no message box";
    return {};
  }
  // Both texts are read before the answer goes out, since the box is gone soon afterwards. The
  // message itself is in the child with id 0xFFFF.
  Box seen{utf8(window_text(box)), utf8(window_text(GetDlgItem(box, 0xFFFF)))};
  // This is what a click on the button sends: its id in the low word and BN_CLICKED, which is 0,
  // in the high word. Posting returns at once and does not wait for the box to close.
  PostMessageW(box, WM_COMMAND, button, 0);
  return seen;
}

// --- PowerShell ---

TEST(PowerShellRunner, StartsTheSystemPowerShellWithFourArgumentsIntact) {
  TempFolder folder(L"zelvane-ps-args");
  const std::wstring log = folder.path() + L"\\log.txt";
  ScopedEnvironment log_env(L"ZELVANE_PS_LOG", log);
  ScopedEnvironment exit_env(L"ZELVANE_PS_EXIT_OTHER", L"5");
  // Blanks, double quotes, escaped quotes, a trailing backslash, both single-quote forms.
  const std::string script = std::string(kModulePathStatement) +
                             "Write-Output \"a b\" '\\\"x\\\"' 'O''Neil' 'Ren\u2019\u2019s' C:\\tail\\";
  PowerShellRunner runner;
  auto code = runner.run_script(script);
  ASSERT_TRUE(code.has_value()) << code.error().chain_text();
  EXPECT_EQ(*code, 5u);

  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  const std::string program = utf8(std::wstring(system, n)) + "\\WindowsPowerShell\\v1.0\\powershell.exe";
  auto command = powershell_command();
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(utf8(command->program), program);
  EXPECT_EQ(command->creation_flags, static_cast<std::uint32_t>(CREATE_NO_WINDOW));

  const auto records = standin_records(log);
  ASSERT_EQ(records.size(), 1u);
  const std::vector<std::string> arguments = powershell_arguments(script);
  std::vector<std::string> expected = {windows_command_line(program, arguments)};
  expected.push_back(program);
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(records[0], expected);
}

// The installer runs from where it was downloaded; PowerShell must neither start there nor keep the
// user's module folder in front.
TEST(PowerShellRunner, StartsInTheSystemFolderWithItsModuleFolderAloneAndTheRestOfTheEnvironment) {
  TempFolder folder(L"zelvane-ps-env");
  const std::wstring log = folder.path() + L"\\env.txt";
  ScopedEnvironment log_env(L"ZELVANE_PS_ENV_LOG", log);
  ScopedEnvironment user_modules(L"PSModulePath", L"C:\\Users\\me\\Documents\\WindowsPowerShell\\Modules;"
                                                  L"C:\\Program Files\\WindowsPowerShell\\Modules");
  // An entry of the installer's own that must still arrive, and the kind of script is recorded.
  ScopedEnvironment exit_env(L"ZELVANE_PS_EXIT_OTHER", L"7");
  wchar_t own_folder[MAX_PATH];
  const DWORD own_length = GetCurrentDirectoryW(MAX_PATH, own_folder);
  ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str()));
  PowerShellRunner runner;
  auto code = runner.run_script(std::string(kModulePathStatement) + "exit 0");
  SetCurrentDirectoryW(std::wstring(own_folder, own_length).c_str());
  ASSERT_TRUE(code.has_value()) << code.error().chain_text();
  EXPECT_EQ(*code, 7u);
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  const std::string system_folder = utf8(std::wstring(system, n));
  EXPECT_EQ(read_file(log), "OTHER\tmodule-path-first\t" + system_folder + "\\WindowsPowerShell\\v1.0\\Modules\t" +
                                system_folder + "\n");
  auto command = powershell_command();
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(utf8(command->current_folder), system_folder);
  // The installer's own environment is left as it was.
  wchar_t own[512];
  const DWORD m = GetEnvironmentVariableW(L"PSModulePath", own, 512);
  EXPECT_EQ(std::wstring(own, m), L"C:\\Users\\me\\Documents\\WindowsPowerShell\\Modules;"
                                  L"C:\\Program Files\\WindowsPowerShell\\Modules");
}

// The end-to-end runs rely on the stand-in refusing a script that does not set the module path
// first, whatever exit code was asked for, and on its record saying so.
TEST(PowerShellRunner, TheStandInRefusesAScriptWithoutTheModulePathFirst) {
  TempFolder folder(L"zelvane-ps-unset");
  const std::wstring log = folder.path() + L"\\env.txt";
  ScopedEnvironment log_env(L"ZELVANE_PS_ENV_LOG", log);
  ScopedEnvironment exit_env(L"ZELVANE_PS_EXIT_CATALOG", L"0");
  const std::string catalog = catalog_check_script("C:\\stage\\driver\\wbzvdd.cat");
  const std::string late = catalog.substr(kModulePathStatement.size()) + ";" + std::string(kModulePathStatement);
  PowerShellRunner runner;
  for (const std::string& script : {catalog.substr(kModulePathStatement.size()), late, " " + catalog}) {
    SCOPED_TRACE(script);
    auto code = runner.run_script(script);
    ASSERT_TRUE(code.has_value()) << code.error().chain_text();
    EXPECT_EQ(*code, 91u);
  }
  EXPECT_EQ(runner.run_script(catalog).value_or(99), 0u);
  const std::vector<std::string> lines = lines_of(read_file(log));
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, lines[i].find('\t', std::string("CATALOG\t").size())),
              i < 3 ? "CATALOG\tno-module-path" : "CATALOG\tmodule-path-first");
  }
}

TEST(EnsureAppNotRunningFrom, ExitCodesOfTheCheckReachTheCaller) {
  struct Case {
    const wchar_t* exit_code;
    bool passes;
  };
  const Case cases[] = {{L"0", true}, {L"2", false}, {L"3", false}, {L"5", false}};
  PowerShellRunner runner;
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.exit_code));
    ScopedEnvironment exit_env(L"ZELVANE_PS_EXIT_RUNNING", c.exit_code);
    Status status = ensure_app_not_running_from(runner, "C:\\Program Files\\Zelvane\\0.4.5");
    EXPECT_EQ(status.has_value(), c.passes);
    if (!c.passes) {
      EXPECT_EQ(status.error().chain_text(), kInstalledSenderRuns);
    }
  }
}

TEST(EnsureAppNotRunningFrom, FindsASenderInsideTheFolderOnly) {
  // Apostrophe and typographic quote in the folder: the check must still see the right path.
  TempFolder root(L"zelvane o'run\u2019s");
  const std::wstring inside = root.path() + L"\\0.4.5";
  const std::wstring other = root.path() + L"\\0.4.5-other";
  CreateDirectoryW(inside.c_str(), nullptr);
  CreateDirectoryW(other.c_str(), nullptr);
  // The stand-in acts on this text as PowerShell would and refuses any other.
  EXPECT_EQ(running_check_script(utf8(inside)),
            "$env:PSModulePath=$PSHOME+'\\Modules';$ErrorActionPreference='Stop';try{$root='" + quote_powershell_literal(utf8(inside)) +
                "'+'\\';$p=@(Get-CimInstance Win32_Process -Filter \"Name='Zelvane.exe'\" -ErrorAction Stop | "
                "Where-Object {$_.ExecutablePath -and $_.ExecutablePath.StartsWith($root,[StringComparison]::"
                "OrdinalIgnoreCase)});if($p.Count -gt 0){exit 3}}catch{exit 2}");
  const std::wstring marker = windows_path(ZELVANE_MARKER_EXE);
  ASSERT_TRUE(CopyFileW(marker.c_str(), (other + L"\\Zelvane.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(marker.c_str(), (inside + L"\\Zelvane.exe").c_str(), FALSE));
  PowerShellRunner runner;

  // One named Zelvane.exe that runs from a neighbouring folder whose name only starts alike.
  Started elsewhere = start_process(other + L"\\Zelvane.exe", L"--sleep");
  ASSERT_TRUE(elsewhere.process.is_valid());
  Status status = ensure_app_not_running_from(runner, utf8(inside));
  EXPECT_TRUE(status.has_value()) << status.error().chain_text();

  Started running = start_process(inside + L"\\Zelvane.exe", L"--sleep");
  ASSERT_TRUE(running.process.is_valid());
  status = ensure_app_not_running_from(runner, utf8(inside));
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().chain_text(), kInstalledSenderRuns);

  for (Started* p : {&elsewhere, &running}) {
    TerminateProcess(p->process.get(), 0);
    WaitForSingleObject(p->process.get(), 5000);
  }
  status = ensure_app_not_running_from(runner, utf8(inside));
  EXPECT_TRUE(status.has_value());
}

// --- Mutexes and deferred deletion ---

TEST(SetupLocks, SenderMutexHeldElsewhereGivesItsMessage) {
  {
    // Plays the running sender. The mutex exists as long as a handle to it is open, so the end of
    // this block must close the handle before the second attempt can succeed.
    ScopedKernelHandle sender(CreateMutexW(nullptr, FALSE, std::wstring(kSenderMutexNameWide).c_str()));
    ASSERT_TRUE(sender.is_valid());
    auto held = hold_app_instance_mutex();
    ASSERT_FALSE(held.has_value());
    EXPECT_EQ(held.error().chain_text(), "请先从通知区域退出 Zelvane，再重试安装或卸载。");
  }
  auto held = hold_app_instance_mutex();
  ASSERT_TRUE(held.has_value()) << held.error().chain_text();
  // Held now: a sender starting meanwhile finds it.
  ScopedKernelHandle probe(CreateMutexW(nullptr, FALSE, std::wstring(kSenderMutexNameWide).c_str()));
  // CreateMutexW also returns a valid handle when the mutex already exists; only the last error
  // tells the two apart. No other Windows call may come between it and this line.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

TEST(SetupLocks, SecondInstallerMutexFindsTheFirst) {
  // Stays in scope to the end of the test, because the second call must find this mutex still
  // open. The second result carries no handle, so it cannot keep the mutex alive itself.
  InstallerMutex first = create_installer_mutex();
  ASSERT_EQ(first.state, InstallerMutex::State::held);
  InstallerMutex second = create_installer_mutex();
  EXPECT_EQ(second.state, InstallerMutex::State::exists);
  EXPECT_FALSE(second.handle.is_valid());
}

TEST(SetupLocks, DeleteAtRebootLandsInPendingRenames) {
  TempFolder folder(L"zelvane-reboot");
  const std::wstring file = folder.path() + L"\\in use.txt";
  std::ofstream(file.c_str()) << "x";
  ASSERT_TRUE(delete_at_reboot(utf8(file)).has_value());

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                          KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  std::vector<wchar_t> data(65536);
  // The registry counts in bytes: 65536 characters of 2 bytes make 131072.
  DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  DWORD type = 0;
  const LONG read = RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type,
                                     reinterpret_cast<BYTE*>(data.data()), &size);
  // Closed before the read is asserted, since a failing ASSERT leaves the test at once.
  RegCloseKey(key);
  ASSERT_EQ(read, ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  // Pairs of source and target; an empty target means delete.
  std::vector<std::wstring> strings;
  for (const wchar_t* p = data.data(); p < data.data() + size / sizeof(wchar_t) && *p != L'\0'; p += wcslen(p) + 1) {
    strings.emplace_back(p);
  }
  const std::wstring source = L"\\??\\" + file;
  const auto found = std::ranges::find(strings, source);
  EXPECT_NE(found, strings.end()) << utf8(source);
}

// --- Message boxes ---

TEST(ShowMessage, CaptionFollowsTheDisplayLanguageAndOnlyOkGoesAhead) {
  // run_in_prefix.sh runs this test again under several LC_ALL values and says which LANGID
  // each must give.
  const std::wstring expected_langid = [] {
    wchar_t buffer[16];
    const DWORD n = GetEnvironmentVariableW(L"ZELVANE_EXPECT_UILANG", buffer, 16);
    // For a value that does not fit, the call returns the size it needs instead of the length
    // written, which is not below 16. That case and an unset variable both give an empty string,
    // and the language check is then skipped.
    return std::wstring(buffer, n < 16 ? n : 0);
  }();
  const LANGID langid = GetUserDefaultUILanguage();
  if (!expected_langid.empty()) {
    // The value is read as hexadecimal: "0804" means 0x0804, which is 2052.
    EXPECT_EQ(langid, static_cast<LANGID>(std::wcstoul(expected_langid.c_str(), nullptr, 16)));
  }
  const std::string caption = installer_caption_for(langid);
  EXPECT_EQ(std::string(installer_product_name()) + " / Setup", caption);

  struct Case {
    int button;
    int returned;
  };
  for (const Case c : {Case{IDCANCEL, IDCANCEL}, Case{IDOK, IDOK}}) {
    // No button has the value -1, so it shows up if show_message never gave a result.
    int result = -1;
    // show_message blocks until the box is answered, so it runs on a thread of its own while this
    // one finds and answers the box. The result may be read only after the join.
    std::thread shower([&] { result = show_message(kBoxConfirmInstall.text, kBoxConfirmInstall.type); });
    const Box seen = answer_box(GetCurrentProcessId(), c.button);
    shower.join();
    EXPECT_EQ(seen.caption, caption);
    EXPECT_EQ(seen.text, kBoxConfirmInstall.text);
    EXPECT_EQ(result, c.returned);
  }
}

// --- Completion page ---

struct ControlSpec {
  // One expected child of the page. The entries must stand in the order in which the page's
  // children are walked, as they are matched by index.
  const wchar_t* class_name;
  int id;
  RECT rect;  // client coordinates: left, top, right, bottom
  const char* text;
  LONG style;  // beyond WS_CHILD | WS_VISIBLE
};

TEST(CompletionPage, ReadAndDrivenFromAnotherProcess) {
  // The table below keeps a pointer into this string, so it must stay alive and unchanged for the
  // whole test.
  const std::string outcome = "安装完成，虚拟扩展屏已就位。 / Installation complete.";
  const ControlSpec controls[] = {
      {L"Static", 0, {26, 22, 581, 84}, outcome.c_str(), 0},
      {L"Button", kOpenNowBoxId, {26, 96, 581, 128}, "立即打开泽韵台 / Open Zelvane now", WS_TABSTOP | BS_AUTOCHECKBOX},
      {L"Button", kDesktopBoxId, {26, 136, 581, 168}, "创建桌面快捷方式 / Create desktop shortcut", WS_TABSTOP | BS_AUTOCHECKBOX},
      {L"Static", 0, {26, 186, 581, 234},
       "固定到任务栏：打开后右键任务栏图标，选择“固定到任务栏”。\nPin to taskbar: open the app, then right-click its taskbar icon.", 0},
      {L"Button", kFinishButtonId, {398, 250, 578, 290}, "完成 / Finish", WS_TABSTOP | BS_DEFPUSHBUTTON},
  };
  struct Drive {
    const char* name;
    bool clear_open_now;
    bool clear_desktop;
    bool by_close;  // WM_CLOSE, else Finish
    DWORD choices;
  };
  // Both boxes start ticked, and the host's exit code is 1 for open now plus 2 for the shortcut.
  // Clearing only the desktop box therefore leaves 1, and clearing only open now leaves 2. Closing
  // the window must give the same choices as Finish.
  const Drive drives[] = {
      {"both cleared, Finish", true, true, false, 0},
      {"both cleared, closed", true, true, true, 0},
      {"desktop cleared, Finish", false, true, false, 1},
      {"open-now cleared, closed", true, false, true, 2},
  };
  // Every round starts a new host with the same text, so the layout is read in the first round
  // only and before any box is changed.
  bool read_page = false;
  for (const Drive& d : drives) {
    SCOPED_TRACE(d.name);
    // The text has blanks and must reach the host as a single argument, hence the quotes. It
    // contains no double quote itself, so nothing needs escaping.
    Started host = start_process(windows_path(ZELVANE_PAGE_HOST_EXE), L"\"" + wide_from_utf8(outcome) + L"\"");
    ASSERT_TRUE(host.process.is_valid());
    HWND page = wait_for_window(kCompletionPageClass, host.id);
    ASSERT_NE(page, nullptr);
    // The page shows as soon as it is made; Finish comes last, after the boxes were ticked.
    ASSERT_TRUE(wait_until([&] { return GetDlgItem(page, kFinishButtonId) != nullptr; }, 10s));

    if (!read_page) {
      read_page = true;
      EXPECT_EQ(utf8(window_text(page)), "Zelvane \u00B7 安装完成 / Installed");
      RECT outer;
      GetWindowRect(page, &outer);
      EXPECT_EQ(outer.right - outer.left, 620);
      EXPECT_EQ(outer.bottom - outer.top, 360);
      const LONG style = GetWindowLongW(page, GWL_STYLE);
      EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_VISIBLE), WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
      // The page has a fixed size: it must offer neither the minimize and maximize boxes nor a
      // border to drag.
      EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
      EXPECT_NE(GetWindowLongW(page, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);

      std::vector<HWND> children;
      for (HWND child = GetWindow(page, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
      }
      // Must be an ASSERT, as the loop below uses the position of each child as an index into the
      // table.
      ASSERT_EQ(children.size(), std::size(controls));
      for (std::size_t i = 0; i < children.size(); ++i) {
        const ControlSpec& spec = controls[i];
        SCOPED_TRACE(i);
        wchar_t class_name[64];
        GetClassNameW(children[i], class_name, 64);
        // Window class names do not depend on case, so the system may report another spelling than
        // the table's.
        EXPECT_EQ(_wcsicmp(class_name, spec.class_name), 0) << utf8(class_name);
        EXPECT_EQ(GetDlgCtrlID(children[i]), spec.id);
        RECT r;
        GetWindowRect(children[i], &r);
        // GetWindowRect gives screen coordinates. A null source window means the screen, and the 2
        // treats the rectangle as two points, so both corners are moved into the page's client
        // area.
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, spec.rect.left);
        EXPECT_EQ(r.top, spec.rect.top);
        EXPECT_EQ(r.right, spec.rect.right);
        EXPECT_EQ(r.bottom, spec.rect.bottom);
        EXPECT_EQ(utf8(window_text(children[i])), spec.text);
        const LONG child_style = GetWindowLongW(children[i], GWL_STYLE);
        EXPECT_EQ(child_style & (WS_CHILD | WS_VISIBLE | WS_TABSTOP), WS_CHILD | WS_VISIBLE | (spec.style & WS_TABSTOP));
        // The low four bits hold the kind of button: 3 for BS_AUTOCHECKBOX and 1 for
        // BS_DEFPUSHBUTTON. For the two static texts they are 0, left-aligned.
        EXPECT_EQ(child_style & 0xF, spec.style & 0xF);
      }
      EXPECT_EQ(SendMessageW(children[1], BM_GETCHECK, 0, 0), BST_CHECKED);
      EXPECT_EQ(SendMessageW(children[2], BM_GETCHECK, 0, 0), BST_CHECKED);
    }

    HWND open_now = GetDlgItem(page, kOpenNowBoxId);
    HWND desktop = GetDlgItem(page, kDesktopBoxId);
    // BM_SETCHECK changes the box without telling the page, which is why the clicks are sent
    // separately below. Sending, unlike posting, returns only when the box has changed, so the
    // state is settled before the page is ended.
    if (d.clear_open_now) SendMessageW(open_now, BM_SETCHECK, BST_UNCHECKED, 0);
    if (d.clear_desktop) SendMessageW(desktop, BM_SETCHECK, BST_UNCHECKED, 0);
    // A click on a box is a WM_COMMAND with its id and does not close the page.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(kOpenNowBoxId, BN_CLICKED), reinterpret_cast<LPARAM>(open_now));
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(kDesktopBoxId, BN_CLICKED), reinterpret_cast<LPARAM>(desktop));
    EXPECT_TRUE(IsWindow(page));
    // A wait of 0 only asks for the state: a timeout means the host still runs.
    EXPECT_EQ(WaitForSingleObject(host.process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    if (d.by_close) {
      // Posted, so that this process does not wait on a window that is being destroyed.
      PostMessageW(page, WM_CLOSE, 0, 0);
    } else {
      PostMessageW(page, WM_COMMAND, MAKEWPARAM(kFinishButtonId, BN_CLICKED), 0);
    }
    EXPECT_EQ(wait_exit(host), d.choices);
  }
}

// The page's state lives in show_completion_page; once it has returned, no page may be left that
// could write into that state.
TEST(CompletionPage, FailureAtTheThirdControlReturnsItsErrorAndLeavesNoWindow) {
  // Counts every request for a control, the refused one included. The 3 expected below shows that
  // the page asks for no more after the failure.
  int made = 0;
  const ControlFactory failing_third = [&](const ChildControl& c) -> Result<HWND> {
    if (++made == 3) return fail("injected control failure");
    // The first two controls are real, so the failure comes when a half-built page already exists
    // and has to be taken down.
    return create_child_control(c);
  };
  auto choices = show_completion_page("text", failing_third);
  ASSERT_FALSE(choices.has_value());
  EXPECT_EQ(choices.error().chain_text(), "injected control failure");
  EXPECT_EQ(made, 3);
  EXPECT_EQ(find_window_of(kCompletionPageClass, GetCurrentProcessId()), nullptr);
  // The search above sees only visible windows; this one would also find a hidden page left
  // behind.
  EXPECT_EQ(FindWindowW(kCompletionPageClass, nullptr), nullptr);
}

TEST(CompletionPage, QuitMessageEndsThePageWithDefaultsAndNoWindow) {
  // Taken here because show_completion_page runs its message loop on this thread. Inside the
  // lambda the call would give the quitter's own id.
  const DWORD page_thread = GetCurrentThreadId();
  // Read on the quitter's thread, checked here. Fonts are read in-process: Wine answers WM_GETFONT
  // from another process with nothing.
  std::vector<bool> stock_font;
  std::thread quitter([&] {
    HWND page = wait_for_window(kCompletionPageClass, GetCurrentProcessId());
    if (page == nullptr) return;
    // Finish is made last, so from here on the boxes are ticked and all the controls are there to
    // be read.
    wait_until([&] { return GetDlgItem(page, kFinishButtonId) != nullptr; }, 10s);
    for (HWND child = GetWindow(page, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      // The page's thread answers this message, so it works only while the page's loop is running,
      // before the quit is posted.
      stock_font.push_back(SendMessageW(child, WM_GETFONT, 0, 0) ==
                           reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT)));
    }
    // Goes to the thread and to no window, so the loop ends although neither Finish nor the close
    // button was used. The choices must then be what the ticked boxes say.
    PostThreadMessageW(page_thread, WM_QUIT, 0, 0);
  });
  auto choices = show_completion_page("text");
  // The quitter fills stock_font, so it may be read only after the join.
  quitter.join();
  ASSERT_TRUE(choices.has_value()) << choices.error().chain_text();
  EXPECT_TRUE(choices->open_now);
  EXPECT_TRUE(choices->create_desktop_shortcut);
  EXPECT_EQ(FindWindowW(kCompletionPageClass, nullptr), nullptr);
  // Also checks the number: five controls, each with the stock font. If the quitter never found
  // the page, the list is empty and this fails.
  EXPECT_EQ(stock_font, std::vector<bool>(5, true));
}

// The page's loop hands keys to dialog navigation: Tab walks the three tab stops, Space toggles the
// focused box, and Return (IDOK, which is the open-now box's id) does not close the page.
TEST(CompletionPage, KeyboardNavigationThroughTheDialogLoop) {
  // The page, and with it the keyboard focus, belongs to this thread. The driver needs the id to
  // ask about the focus and to end the loop.
  const DWORD page_thread = GetCurrentThreadId();
  std::vector<int> focus_ids;
  std::string no_landing;  // where focus was when a Tab landed on no control of the page
  bool open_after_return = false;
  std::thread driver([&] {
    HWND page = wait_for_window(kCompletionPageClass, GetCurrentProcessId());
    if (page == nullptr) return;
    wait_until([&] { return GetDlgItem(page, kFinishButtonId) != nullptr; }, 10s);
    const auto focused = [&]() -> HWND {
      GUITHREADINFO info{};
      info.cbSize = sizeof(info);
      // Focus is kept per thread, so GetFocus on the driver's thread would not see the page's.
      // Null means that nothing has the focus or that the question failed.
      return GetGUIThreadInfo(page_thread, &info) ? info.hwndFocus : nullptr;
    };
    const auto press = [&](WPARAM key) {
      // Until a control has the focus, keys go to the page itself, so that the first Tab has
      // somewhere to arrive.
      HWND target = focused() != nullptr ? focused() : page;
      PostMessageW(target, WM_KEYDOWN, key, 1);
      // The low bits give a repeat count of 1. The two top bits mark a key that was down and is
      // now released, as a real key-up does.
      PostMessageW(target, WM_KEYUP, key, 0xC0000001);
    };
    // Focus passes through none, and through the page itself when the page is activated on the
    // way, while it moves: wait for the control where it lands.
    const auto lands_after = [&](HWND before) {
      return wait_until([&] { HWND now = focused(); return now != before && IsChild(page, now); }, 2s);
    };
    // Three tab stops and one Tab more, to see the focus come round to the first again.
    for (int i = 0; i < 4; ++i) {
      // Read before the key is posted. Read afterwards, it could already be the new control, and
      // the wait would then look for yet another change.
      HWND before = focused();
      press(VK_TAB);
      if (!lands_after(before)) {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        GetGUIThreadInfo(page_thread, &info);
        wchar_t focus_class[64] = L"";
        GetClassNameW(info.hwndFocus, focus_class, 64);
        no_landing += "Tab " + std::to_string(i + 1) + ": focus on " + utf8(focus_class) + " id " +
                      std::to_string(GetDlgCtrlID(info.hwndFocus)) +
                      (info.hwndActive == page ? ", the page active; " : ", the page not active; ");
      }
      // Recorded even when the Tab did not land, so the list keeps one entry per Tab; no_landing
      // explains a wrong one.
      focus_ids.push_back(GetDlgCtrlID(focused()));
    }
    // Back on the open-now box: Tab once more to the desktop box, clear it with Space.
    HWND before = focused();
    press(VK_TAB);
    lands_after(before);
    press(VK_SPACE);
    // The key is only posted, so the box changes some time later. Return must not follow before it
    // has.
    wait_until([&] { return SendMessageW(GetDlgItem(page, kDesktopBoxId), BM_GETCHECK, 0, 0) == BST_UNCHECKED; }, 2s);
    press(VK_RETURN);
    // Nothing is expected to happen here, so there is no condition to wait for. The pause gives
    // the page time to close if Return did end it.
    std::this_thread::sleep_for(300ms);
    open_after_return = IsWindow(page) != FALSE;
    PostMessageW(page, WM_COMMAND, MAKEWPARAM(kFinishButtonId, BN_CLICKED), 0);
    // Should Finish not end the page, end its loop anyway rather than hang the suite.
    if (!wait_until([&] { return !IsWindow(page); }, 5s)) PostThreadMessageW(page_thread, WM_QUIT, 0, 0);
  });
  // Blocks this thread in the page's loop while the driver presses keys. The variables the driver
  // writes are read after the join only.
  auto choices = show_completion_page("text");
  driver.join();
  ASSERT_TRUE(choices.has_value()) << choices.error().chain_text();
  EXPECT_EQ(focus_ids, (std::vector<int>{kOpenNowBoxId, kDesktopBoxId, kFinishButtonId, kOpenNowBoxId}))
      << no_landing;
  EXPECT_TRUE(open_after_return);
  EXPECT_TRUE(choices->open_now);
  // Space reached the desktop box and its new state came back as the choice, while Return left
  // open now ticked.
  EXPECT_FALSE(choices->create_desktop_shortcut);
}

// --- Start through the shell ---

TEST(LaunchUnelevated, StartsTheMarkerInItsOwnFolderWithoutArguments) {
  // The blanks in the folder and in the program's name test that the path survives the shell as
  // one piece.
  TempFolder folder(L"zelvane launch marker");
  const std::wstring program = folder.path() + L"\\Marker App.exe";
  // The marker writes beside itself, so a copy in this folder makes its record appear here, where
  // it is cleaned up with the rest.
  ASSERT_TRUE(CopyFileW(windows_path(ZELVANE_MARKER_EXE).c_str(), program.c_str(), FALSE));
  Status launched = launch_unelevated(utf8(program));
  ASSERT_TRUE(launched.has_value()) << launched.error().chain_text();
  const std::wstring record = folder.path() + L"\\marker.txt";
  // The marker is a separate process and may finish later than the launch call. It renames its
  // finished record into place, so once the file exists it is complete.
  ASSERT_TRUE(wait_until([&] { return GetFileAttributesW(record.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20s));
  const std::vector<std::string> lines = lines_of(read_file(record));
  ASSERT_EQ(lines.size(), 2u);
  // The quoted program and nothing after it: no argument was passed.
  EXPECT_EQ(lines[0], "\"" + utf8(program) + "\"");
  // The second line is the marker's current folder, which must be the program's own and not that
  // of this test.
  EXPECT_EQ(lines[1], folder.utf8_path());
}

// Delegates to the real steps, counts the apartment, and can make one step yield nothing.
class CountingSteps final : public ShellLaunchSteps {
 public:
  // Set by the test before the steps are used. The two counters below must come out equal, or an
  // apartment was entered and not left.
  bool empty_desktop = false;
  int entered = 0;
  int left = 0;
  HRESULT initialize_com() override {
    const HRESULT hr = ShellLaunchSteps::initialize_com();
    // S_FALSE, for a thread already initialized, counts as well: each successful call needs its
    // own CoUninitialize, while a failed one must have none.
    if (SUCCEEDED(hr)) ++entered;
    return hr;
  }
  void uninitialize_com() override {
    ++left;
    ShellLaunchSteps::uninitialize_com();
  }
  // S_FALSE is a success code, so a caller that looks only at the code would go on with a null
  // pointer. This imitates that answer on demand.
  HRESULT find_desktop_window(IShellWindows* windows, IDispatch** out) override {
    if (!empty_desktop) return ShellLaunchSteps::find_desktop_window(windows, out);
    *out = nullptr;
    return S_FALSE;  // what FindWindowSW gives when it finds no window
  }
  HRESULT shell_execute(IShellDispatch2*, BSTR, BSTR) override { return S_OK; }  // start nothing
};

TEST(LaunchUnelevated, EmptyDesktopWindowFailsAndEveryWayOutLeavesCom) {
  struct Case {
    const char* program;
    bool empty_desktop;
    const char* error;  // nullptr: succeeds
  };
  // A step that gives no pointer reads as E_NOINTERFACE, in the system's words.
  const std::string no_interface = win::hresult_message(E_NOINTERFACE);
  // The cases leave by different ways: success, no desktop window, and a program without a folder.
  // The last one must also have entered and left COM once, as the counts below are the same for
  // each case.
  const Case cases[] = {
      {"C:\\Zelvane\\Zelvane.exe", false, nullptr},
      {"C:\\Zelvane\\Zelvane.exe", true, no_interface.c_str()},
      {"Zelvane.exe", false, "Missing app directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // New steps for every case, so the counters start at 0.
    CountingSteps steps;
    steps.empty_desktop = c.empty_desktop;
    Status status = launch_unelevated(c.program, steps);
    if (c.error == nullptr) {
      EXPECT_TRUE(status.has_value()) << status.error().chain_text();
    } else {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().chain_text(), c.error);
    }
    EXPECT_EQ(steps.entered, 1);
    EXPECT_EQ(steps.left, 1);
  }
}

// --- The program ---

TEST(ZelvaneSetupExe, AnotherInstallerShowsItsBoxAndACancelledInstallEndsAtOnce) {
  struct Case {
    const char* name;
    bool hold_installer_mutex;
    std::string_view text;
    int answer;
    DWORD exit_code;
  };
  const Case cases[] = {
      {"installer mutex held", true, kBoxAnotherSetupRuns.text, IDOK, 0},
      {"alone, install cancelled", false, kBoxConfirmInstall.text, IDCANCEL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the if, so that the mutex stays held until the installer has ended. It is
    // released at the end of the round, and the second case then runs without it.
    ScopedKernelHandle holder;
    if (c.hold_installer_mutex) {
      holder.reset(CreateMutexW(nullptr, FALSE, std::wstring(kInstallerMutexNameWide).c_str()));
      ASSERT_TRUE(holder.is_valid());
    }
    // This starts the real installer, so both cases must end at their first box: one is refused
    // because of the mutex, the other is answered with Cancel.
    Started setup = start_process(windows_path(ZELVANE_SETUP_EXE), L"");
    ASSERT_TRUE(setup.process.is_valid());
    // The text tells which way the installer took. The exit code cannot, as it is 0 in both cases.
    const Box box = answer_box(setup.id, c.answer);
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.caption, installer_caption_for(GetUserDefaultUILanguage()));
    EXPECT_EQ(wait_exit(setup), c.exit_code);
  }
}

}  // namespace
}  // namespace zelvane::setup

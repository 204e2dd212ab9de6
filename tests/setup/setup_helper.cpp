// The end-to-end harness's hands and eyes inside a Wine prefix: it answers the installer's
// message boxes and completion page from another process, as a user would, and reads what the
// installer left behind (shortcuts, the uninstall entry, the driver's device and configuration).
// Every text goes out as UTF-8 on standard output or into the log file given.
#include <windows.h>

#include <objbase.h>
#include <setupapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "win/common/wide.h"
#include "win/monitors/displays.h"

namespace {

using zelvane::win::utf8_from_wide;
using zelvane::win::wide_from_utf8;

std::string u8(const std::wstring& w) { return utf8_from_wide(w.c_str(), w.size()); }

// Uses WriteFile rather than the C runtime, so no newline or code page conversion touches the
// UTF-8 bytes.
void out(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

// Keeps a record on one line, since tabs separate its fields and a newline ends it: "a\r\nb" comes
// out as the four characters a, \, n, b.
std::string escaped(const std::string& text) {
  std::string e;
  for (char c : text) {
    if (c == '\n') {
      e += "\\n";
    } else if (c == '\t') {
      e += "\\t";
    } else if (c != '\r') {
      e += c;
    }
  }
  return e;
}

std::wstring window_text(HWND hwnd) {
  wchar_t buffer[4096] = {};
  GetWindowTextW(hwnd, buffer, 4096);
  return buffer;
}

std::wstring class_of(HWND hwnd) {
  wchar_t buffer[256] = {};
  GetClassNameW(hwnd, buffer, 256);
  return buffer;
}

// Holds the state that lasts from one poll of the desktop to the next. Answers go to windows in
// the order handle() comes across them, so the command line must list them in that order.
struct Answerer {
  FILE* log = nullptr;
  std::deque<std::string> answers;
  // Windows already answered. A posted answer takes effect later, so a window can still be up at
  // the next poll and would otherwise use up a second answer.
  std::set<HWND> seen;

  void write(const std::string& line) {
    std::fputs((line + "\n").c_str(), log);
    std::fflush(log);
  }

  std::string next() {
    // Once the list has run out, a box gets OK. For a page "ok" is too short to hold either flag,
    // so both check boxes are cleared.
    if (answers.empty()) return "ok";
    std::string a = answers.front();
    answers.pop_front();
    return a;
  }

  void handle(HWND hwnd) {
    if (!IsWindowVisible(hwnd) || seen.count(hwnd)) return;
    const std::wstring cls = class_of(hwnd);
    if (cls == L"#32770") {
      wchar_t text[8192] = {};
      GetDlgItemTextW(hwnd, 0xFFFF, text, 8192);
      // A box with a Cancel button is a question.
      const bool question = GetDlgItem(hwnd, IDCANCEL) != nullptr;
      seen.insert(hwnd);
      const std::string answer = next();
      write(std::string(question ? "ask" : "box") + "\t" + u8(window_text(hwnd)) + "\t" +
            escaped(u8(text)) + "\t" + answer);
      // Posted, not sent, so this process does not wait while the installer acts on it. Any answer
      // but "cancel" counts as OK.
      PostMessageW(hwnd, WM_COMMAND, answer == "cancel" ? IDCANCEL : IDOK, 0);
    } else if (cls == L"ZelvaneInstallComplete") {
      // The page is visible before its controls exist; read it once Finish, the last one, is there.
      if (GetDlgItem(hwnd, 3) == nullptr) return;
      // Marked only here: the return above leaves an unfinished page unmarked, so a later poll
      // tries it again and no answer is lost.
      seen.insert(hwnd);
      std::string line = "page\t" + u8(window_text(hwnd));
      // Records the page before its check boxes, ids 1 and 2, are changed below. Each child adds a
      // field "id:text", with [x] or [ ] behind a check box.
      for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        line += "\t" + std::to_string(GetDlgCtrlID(child)) + ":" + escaped(u8(window_text(child)));
        if (GetDlgCtrlID(child) == 1 || GetDlgCtrlID(child) == 2) {
          line += SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED ? "[x]" : "[ ]";
        }
      }
      // The flags are read by position: in "page:1:0" index 5 is '1', so control 1 gets checked,
      // and index 7 is '0', so control 2 gets cleared.
      std::string answer = next();  // "page:O:D"
      const bool open_now = answer.size() >= 6 && answer[5] == '1';
      const bool desktop = answer.size() >= 8 && answer[7] == '1';
      write(line + "\t" + answer);
      // These two are sent, so both boxes hold their new state before the posted command can be
      // handled.
      SendMessageW(GetDlgItem(hwnd, 1), BM_SETCHECK, open_now ? BST_CHECKED : BST_UNCHECKED, 0);
      SendMessageW(GetDlgItem(hwnd, 2), BM_SETCHECK, desktop ? BST_CHECKED : BST_UNCHECKED, 0);
      PostMessageW(hwnd, WM_COMMAND, 3, 0);
    }
  }
};

BOOL CALLBACK each_window(HWND hwnd, LPARAM param) {
  reinterpret_cast<Answerer*>(param)->handle(hwnd);
  return TRUE;
}

// answer LOG STOPFILE ANSWER...: until STOPFILE exists (at most three minutes).
int answer(const std::vector<std::wstring>& args) {
  if (args.size() < 2) return 2;
  Answerer a;
  a.log = _wfopen(args[0].c_str(), L"wb");
  if (!a.log) return 2;
  for (std::size_t i = 2; i < args.size(); ++i) a.answers.push_back(u8(args[i]));
  // 3600 rounds with a 50 ms sleep make 180 s. Windows are handled before the stop file is looked
  // for, so one pass runs even if the file is already there. Running out of rounds also returns 0.
  for (int i = 0; i < 3600; ++i) {
    EnumWindows(each_window, reinterpret_cast<LPARAM>(&a));
    if (GetFileAttributesW(args[1].c_str()) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(50);
  }
  std::fclose(a.log);
  return 0;
}

// lnk PATH: target, working folder and icon of a shortcut.
int read_link(const std::wstring& path) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return 3;
  }
  IPersistFile* file = nullptr;
  link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (!file || FAILED(file->Load(path.c_str(), STGM_READ))) return 4;
  wchar_t target[MAX_PATH] = {}, folder[MAX_PATH] = {}, icon[MAX_PATH] = {};
  int index = 0;
  link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
  link->GetWorkingDirectory(folder, MAX_PATH);
  link->GetIconLocation(icon, MAX_PATH, &index);
  out(u8(target) + "\t" + u8(folder) + "\t" + u8(icon) + "\n");
  file->Release();
  link->Release();
  return 0;
}

// mklnk PATH TARGET: a shortcut of some other program.
int make_link(const std::wstring& path, const std::wstring& target) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return 3;
  }
  link->SetPath(target.c_str());
  IPersistFile* file = nullptr;
  link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  const bool saved = file && SUCCEEDED(file->Save(path.c_str(), TRUE));
  if (file) file->Release();
  link->Release();
  return saved ? 0 : 4;
}

// regvalues: the uninstall entry's values in the key's order: name, type, size in bytes, text.
int registry_values() {
  HKEY key = nullptr;
  // An absent entry is a finding, not a failure, so the status is 0. Any other failure to open the
  // key reads the same.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelvane", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    out("absent\n");
    return 0;
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    // The call overwrites both sizes, so they must start from the full capacity in each round:
    // characters for the name, bytes for the data.
    DWORD name_size = 256, type = 0;
    std::vector<BYTE> data(65536);
    DWORD size = static_cast<DWORD>(data.size());
    if (RegEnumValueW(key, i, name, &name_size, nullptr, &type, data.data(), &size) !=
        ERROR_SUCCESS) {
      break;
    }
    std::wstring text;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      // The size is in bytes and may count a terminator: "abc" stored with one is 8 bytes, 4
      // characters here and 3 after the loop. The printed size stays 8.
      text.assign(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
    }
    out(u8(name) + "\t" + std::to_string(type) + "\t" + std::to_string(size) + "\t" + u8(text) +
        "\n");
  }
  RegCloseKey(key);
  return 0;
}

// devices: every present display device as "instance id<TAB>hardware ids".
int devices() {
  HDEVINFO set = SetupDiGetClassDevsW(&zelvane::win::kDisplayClassGuid, nullptr, nullptr,
                                      DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return 3;
  for (DWORD i = 0;; ++i) {
    SP_DEVINFO_DATA device{sizeof(device)};
    if (!SetupDiEnumDeviceInfo(set, i, &device)) break;
    wchar_t id[512] = {};
    SetupDiGetDeviceInstanceIdW(set, &device, id, 512, nullptr);
    std::string line = u8(id);
    for (const std::string& hw : zelvane::win::read_hardware_ids(set, device)) line += "\t" + hw;
    out(line + "\n");
  }
  SetupDiDestroyDeviceInfoList(set);
  return 0;
}

// foreign-device: a present display device with the driver's hardware id that some other
// installer made.
int foreign_device() {
  HDEVINFO set = SetupDiCreateDeviceInfoList(&zelvane::win::kDisplayClassGuid, nullptr);
  if (set == INVALID_HANDLE_VALUE) return 3;
  SP_DEVINFO_DATA device{sizeof(device)};
  // A hardware id property is a list of strings closed by an extra null. The written \0 and the
  // literal's own terminator supply both, and sizeof counts them: 11 characters and 2 nulls make
  // 26 bytes.
  const wchar_t ids[] = L"ROOT\\WBZVDD\0";
  // The order matters: the element is created in this set, gets its hardware id, and is then
  // registered, which makes it outlast the set. The first failing call skips the rest.
  const bool ok =
      SetupDiCreateDeviceInfoW(set, L"DISPLAY", &zelvane::win::kDisplayClassGuid, L"Other display",
                               nullptr, DICD_GENERATE_ID, &device) &&
      SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID,
                                        reinterpret_cast<const BYTE*>(ids), sizeof(ids)) &&
      SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, &device);
  SetupDiDestroyDeviceInfoList(set);
  return ok ? 0 : 4;
}

// vddpath: the driver's configuration folder, its type, or "absent".
int vddpath() {
  wchar_t buffer[32768] = {};
  DWORD size = sizeof(buffer), type = 0;
  LSTATUS code = RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brastelmoor\\VirtualDisplayDriver",
                              L"VDDPATH", RRF_RT_ANY | RRF_NOEXPAND, &type, buffer, &size);
  if (code != ERROR_SUCCESS) {
    out("absent\n");
    return 0;
  }
  out(std::to_string(type) + "\t" + u8(buffer) + "\n");
  return 0;
}

// processes: the full program path of every running process.
int processes() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 3;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    wchar_t path[MAX_PATH * 4];
    // Goes in as the buffer's capacity in characters and comes back as the path's length without
    // the terminator.
    DWORD size = MAX_PATH * 4;
    if (QueryFullProcessImageNameW(process, 0, path, &size)) out(u8(std::wstring(path, size)) + "\n");
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  if (args.empty()) return 2;
  // A copy, because the erase below moves the next argument into the first place.
  const std::wstring command = args[0];
  args.erase(args.begin());
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Stays 2 when no command matches, or when lnk or mklnk gets the wrong number of arguments.
  int status = 2;
  if (command == L"answer") status = answer(args);
  if (command == L"lnk" && args.size() == 1) status = read_link(args[0]);
  if (command == L"mklnk" && args.size() == 2) status = make_link(args[0], args[1]);
  if (command == L"regvalues") status = registry_values();
  if (command == L"devices") status = devices();
  if (command == L"foreign-device") status = foreign_device();
  if (command == L"vddpath") status = vddpath();
  if (command == L"processes") status = processes();
  CoUninitialize();
  return status;
}

// Under Wine, CreateProcessW on a Linux executable forks and execs it; there is no process handle
// to wait on, so the receiver's files and its own stop rules (stop file, parent gone, time-out)
// govern its life.
#include <windows.h>

#include <atomic>
#include <string>

#include "receiver/receiver_spawn.h"
#include "text/utf16.h"

namespace zelvane::testing {

Receiver::Process::~Process() {
  auto handle = reinterpret_cast<HANDLE>(id);
  if (id != -1 && handle != nullptr) {
    WaitForSingleObject(handle, 2000);
    CloseHandle(handle);
  }
}

namespace {

std::wstring wide(const std::string& text) {
  const std::u16string u = utf16_from_utf8(text);
  return std::wstring(u.begin(), u.end());
}

std::string command_quoted(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

Result<std::pair<std::string, std::string>> make_receiver_dir() {
  static std::atomic<int> counter{0};
  const std::string name = "zelvane-receiver-w" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(GetTickCount64()) + "-" + std::to_string(counter++);
  const std::string native = "Z:\\tmp\\" + name;
  if (!CreateDirectoryW(wide(native).c_str(), nullptr)) {
    return fail("Could not create " + native + " (error " + std::to_string(GetLastError()) + ")");
  }
  return std::pair{native, "/tmp/" + name};
}

Result<std::unique_ptr<Receiver::Process>> spawn_receiver(const std::vector<std::string>& args,
                                                          const std::string& log) {
  // The interpreter's output goes to the log through a shell, which also keeps Wine from
  // handing the Linux process this program's console.
  std::string script = "exec " + std::string(ZELVANE_PYTHON3);
  for (const auto& a : args) script += " '" + a + "'";
  script += " >'" + log + "' 2>&1";
  std::wstring command = wide("/bin/sh -c " + command_quoted(script));
  std::wstring application = L"Z:\\bin\\sh";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info)) {
    return fail("Could not start the test receiver (error " + std::to_string(GetLastError()) + ")");
  }
  auto process = std::make_unique<Receiver::Process>();
  process->id = reinterpret_cast<std::intptr_t>(info.hProcess);
  if (info.hThread != nullptr) CloseHandle(info.hThread);
  return process;
}

}  // namespace zelvane::testing

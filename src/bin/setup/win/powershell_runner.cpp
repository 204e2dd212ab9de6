#include "bin/setup/win/powershell_runner.h"

#include <windows.h>

#include <cwchar>

#include "bin/setup/core/command_line.h"
#include "win/common/scoped_handle.h"
#include "win/common/wide.h"
#include "win/common/win_error.h"

namespace zelvane::setup {

namespace {
constexpr UINT kSystemDirectoryUnits = 32768;
}

Result<ProcessCommand> powershell_command() {
  std::wstring folder(kSystemDirectoryUnits, L'\0');
  const UINT n = GetSystemDirectoryW(folder.data(), kSystemDirectoryUnits);
  // 0 is a failure and a result that large a folder we did not get whole.
  if (n == 0 || n >= kSystemDirectoryUnits) return fail(std::string(kNoSystemDirectory));
  folder.resize(n);
  const std::wstring system_folder = folder;
  if (folder.back() != L'\\') folder += L'\\';
  return ProcessCommand{folder + L"WindowsPowerShell\\v1.0\\powershell.exe", {}, CREATE_NO_WINDOW,
                        folder + L"WindowsPowerShell\\v1.0\\Modules", system_folder};
}

namespace {

// The installer's environment with the command's PSModulePath, as a block for CreateProcessW.
Result<std::wstring> environment_block(const std::wstring& module_path) {
  wchar_t* own = GetEnvironmentStringsW();
  if (own == nullptr) return std::unexpected(win::last_win32_error());
  std::vector<std::u16string> entries;
  for (const wchar_t* at = own; *at != L'\0'; at += std::wcslen(at) + 1) {
    entries.emplace_back(at, at + std::wcslen(at));
  }
  FreeEnvironmentStringsW(own);
  std::wstring block;
  for (const std::u16string& entry :
       powershell_environment(std::move(entries), {reinterpret_cast<const char16_t*>(module_path.data()),
                                                   module_path.size()})) {
    block.append(entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

}  // namespace

Result<std::uint32_t> run_and_wait(const ProcessCommand& command) {
  const std::string program = win::utf8_from_wide(command.program.data(), command.program.size());
  std::wstring line = win::wide_from_utf8(windows_command_line(program, command.arguments));
  std::wstring environment;
  DWORD flags = command.creation_flags;
  if (!command.module_path.empty()) {
    Result<std::wstring> block = environment_block(command.module_path);
    if (!block) return std::unexpected(block.error());
    environment = std::move(*block);
    flags |= CREATE_UNICODE_ENVIRONMENT;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(command.program.c_str(), line.data(), nullptr, nullptr, FALSE, flags,
                      environment.empty() ? nullptr : environment.data(),
                      command.current_folder.empty() ? nullptr : command.current_folder.c_str(), &startup,
                      &process)) {
    return std::unexpected(win::last_win32_error());
  }
  win::ScopedKernelHandle process_handle(process.hProcess);
  win::ScopedKernelHandle thread_handle(process.hThread);
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0) {
    return std::unexpected(win::last_win32_error());
  }
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.hProcess, &exit_code)) return std::unexpected(win::last_win32_error());
  return static_cast<std::uint32_t>(exit_code);
}

Result<std::uint32_t> PowerShellRunner::run_script(std::string_view script) {
  auto command = powershell_command();
  if (!command) return std::unexpected(command.error());
  command->arguments = powershell_arguments(script);
  return run_and_wait(*command);
}

}  // namespace zelvane::setup

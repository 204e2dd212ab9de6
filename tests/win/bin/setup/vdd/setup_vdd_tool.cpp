// Runs one of the installer's driver, configuration or staging operations on the real system and
// prints its outcome on standard output ("error: " and the chain when it fails, exit status 1).
// The Wine tests start it as a child so that only this process sees the stand-in newdev.dll.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bin/setup/flow_win/registration_win.h"
#include "bin/setup/staging/staging.h"
#include "bin/setup/vdd/device_port.h"
#include "bin/setup/vdd/driver_config.h"
#include "bin/setup/vdd/driver_device.h"
#include "bin/setup/vdd/registry_port.h"
#include "win/common/wide.h"

namespace zelvane::setup {
namespace {

std::string outcome_text(DriverInstall outcome) {
  switch (outcome) {
    case DriverInstall::already_present: return "already present";
    case DriverInstall::installed: return "installed";
    case DriverInstall::installed_restart_required: return "installed, restart required";
  }
  return "?";
}

template <class T, class F>
Result<std::string> text_of(Result<T> result, F f) {
  if (!result) return std::unexpected(std::move(result.error()));
  return f(*result);
}

Result<std::string> run(const std::vector<std::string>& args) {
  if (args.empty()) return fail("usage: setup_vdd_tool COMMAND ARGS...");
  const std::string& command = args[0];
  auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
  auto devices = make_windows_device_port();
  auto registry = make_windows_registry_port();
  auto files = std::make_unique<WinFileSystem>();
  if (command == "find") {
    return text_of(find_driver_device(*devices), [](bool b) { return std::string(b ? "true" : "false"); });
  }
  if (command == "install") return text_of(install_virtual_display_driver(*devices, arg(1)), outcome_text);
  if (command == "remove") {
    if (Status s = remove_owned_device(*devices); !s) return std::unexpected(s.error());
    return std::string("removed");
  }
  if (command == "copy") {
    if (Status s = copy_installation_tree(*files, arg(1), arg(2)); !s) return std::unexpected(s.error());
    return std::string("copied");
  }
  return fail("unknown command " + command);
}

}  // namespace
}  // namespace zelvane::setup

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(zelvane::win::utf8_from_wide(argv[i], wcslen(argv[i])));
  zelvane::Result<std::string> result = zelvane::setup::run(args);
  const std::string line = result ? *result : "error: " + result.error().chain_text();
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  return result ? 0 : 1;
}

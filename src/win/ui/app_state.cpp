/*
 * Builds and tears down AppState and supplies platform functions that need no Windows API. The
 * constructor creates the channel whose sending end each started session gets a copy of.
 */
#include "win/ui/app_state.h"

#include "win/ui/app_core.h"

#include <system_error>
#include <utility>

namespace zelvane::ui {

AppState::AppState(Preferences loaded, UiPort& port, Platform platform_ports)
    : ui(port), platform(std::move(platform_ports)), preferences(std::move(loaded)),
      receivers(std::make_shared<Receivers>()) {
  auto [tx, rx] = make_channel<TaggedEvent>();
  ui_sender = std::move(tx);
  ui_events = std::move(rx);
  next_interface_check = platform.now();
}

// The sessions must be joined before the members go: destroying a std::thread that is still
// joinable ends the program.
AppState::~AppState() { release_sessions(*this); }

// The thread takes over the contents of `start`, which is gone once this returns. A thread the
// system refuses becomes an error result instead of an exception.
Result<std::thread> start_session_thread(SessionStart start) {
  try {
    return std::thread(session_thread_main, std::move(start.ui), std::move(start.device_id),
                       std::move(start.config), std::move(start.cancel), start.number);
  } catch (const std::system_error& e) {
    return fail("Could not start the session thread", Error(e.what()));
  }
}

Platform portable_platform() {
  Platform p;
  p.now = [] { return std::chrono::steady_clock::now(); };
  p.interface_snapshot = [] { return zelvane::interface_snapshot(); };
  p.start_discovery = [](const SharedReceivers& receivers) { return zelvane::start_discovery(receivers); };
  p.save_preferences = [](const Preferences& preferences) { return zelvane::save_preferences(preferences); };
  // start_device_session treats this failure as having no credential and still starts the session.
  p.protect_credential = [](std::string_view) -> Result<std::string> {
    return fail("Credential protection is not available");
  };
  p.unprotect_credential = [](std::string_view) -> Result<std::string> {
    return fail("Credential protection is not available");
  };
  p.start_session = start_session_thread;
  p.system_language = [] { return kLangIdEnglishUs; };
  p.program_path = [] { return std::optional<std::filesystem::path>(); };
  p.path_exists = [](const std::filesystem::path& path) {
    // With an error code passed in, a failed query returns false instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
  };
  return p;
}

}  // namespace zelvane::ui

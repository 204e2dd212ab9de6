// The one record of the windowed sender's state, without its window handles (the Win32 shell
// keeps those beside it). Created once before any window, used by the UI thread only; other
// threads reach it only through `receivers`, the UI channel and the sessions' cancel flags.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "discovery/discovery.h"
#include "session/events.h"
#include "session/session.h"
#include "session/session_config.h"
#include "util/channel.h"
#include "win/ui/preferences.h"
#include "win/ui/ui_port.h"

namespace zelvane::ui {

// Control ids of the main window.
inline constexpr int kDeviceList = 100;
inline constexpr int kConnectSelected = 101;
inline constexpr int kMirrorScreen = 102;
inline constexpr int kExtendedScreen = 103;
inline constexpr int kQualityBox = 104;
inline constexpr int kChooseLanguage = 105;
inline constexpr int kSettingsButton = 106;  // also the tray menu's Settings item
inline constexpr int kManualConnection = 107;
inline constexpr int kConnectionHelp = 108;
inline constexpr int kDownloadsLink = 109;
inline constexpr int kRefreshDevices = 110;
inline constexpr int kSelectionLabel = 111;
inline constexpr int kClearSelection = 112;
inline constexpr int kDisconnectSelected = 113;
inline constexpr int kApplyToDevice = 114;
inline constexpr int kMainLanguageBox = 115;

// Control ids of the settings window (settings page, then install page).
inline constexpr int kAddressEdit = 201;
inline constexpr int kSaveAndConnect = 203;
inline constexpr int kSettingsLanguageBox = 204;
inline constexpr int kForgetTrusted = 205;
inline constexpr int kPrivacySupport = 206;
inline constexpr int kOpenSourceLicenses = 207;
inline constexpr int kWebsiteDownloads = 208;
inline constexpr int kDontRemind = 210;
inline constexpr int kLater = 211;
inline constexpr int kOpenDownloads = 212;

// Commands of the notification-area menu (106 is Settings).
inline constexpr int kMenuOpen = 301;
inline constexpr int kMenuQuit = 302;
inline constexpr int kMenuPinHelp = 303;
inline constexpr int kMenuDisconnect = 304;

// Private window messages (WM_APP = 0x8000).
inline constexpr std::uint32_t kMsgDeferredInit = 0x8001;
inline constexpr std::uint32_t kMsgTray = 0x8002;
inline constexpr std::uint32_t kMsgActivate = 0x8003;
inline constexpr std::uint32_t kMsgDestroyMain = 0x8004;
inline constexpr std::uint32_t kMsgListClick = 0x8006;

inline constexpr std::size_t kMaxSessions = 3;

// One started session whose final event has not been handled yet.
struct SessionEntry {
  DeviceRecord device;
  CancelFlag cancel;  // only the UI sets it, never back
  std::thread thread;
  std::uint64_t number = 0;
  bool connected = false;
  // Set when "Forget trusted devices" cancelled the session: a pairing it still reports is
  // dropped, so forgetting cannot be undone by a session that was already under way.
  bool trust_forgotten = false;
};

struct AppState {
  // The preferences as loaded; next_interface_check starts at platform.now().
  AppState(Preferences loaded, UiPort& port, Platform platform_ports);
  // Joins every session thread that is still running (after setting every cancel flag).
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  UiPort& ui;
  Platform platform;

  Receiver<TaggedEvent> ui_events;
  Sender<TaggedEvent> ui_sender;  // held here, so the channel never sees all senders gone
  std::vector<DeviceRecord> devices;  // display order, one card each in list box 100
  Preferences preferences;
  std::string status;
  std::optional<std::string> focused;
  std::set<std::string> selected;  // may name devices whose cards are gone
  std::optional<std::vector<std::string>> interfaces;
  std::chrono::steady_clock::time_point next_interface_check;
  std::optional<DiscoveryHandle> discovery;
  SharedReceivers receivers;
  std::set<std::string> pending_reconnect;
  std::map<std::string, SessionEntry> sessions;
  std::uint64_t session_counter = 0;
  bool tray_icon = false;
  bool install_page = false;
  bool extend = false;  // the device panel's current choices
  std::uint8_t quality = kQualityBalanced;
  std::uint32_t dpi = 96;
  // The install reminder is tried at most once per run, so a settings window that cannot be
  // created does not bring its error box back at every tick.
  bool install_reminder_tried = false;
};

}  // namespace zelvane::ui

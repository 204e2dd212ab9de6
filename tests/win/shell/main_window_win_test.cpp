// The real main window, run in this process on a UI thread of its own and driven from the test
// thread with SendMessage/PostMessage; what it shows is read back from screenshots. Discovery
// and sessions are fakes: nothing here sends mDNS or connects anywhere.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "discovery/fake_engine.h"
#include "session/events.h"
#include "win/common/linux_desktop.h"
#include "win/paint/main_layout.h"
#include "win/shell/run_gui.h"
#include "win/shell/single_instance.h"
#include "win/ui/app_state.h"
#include "win/ui/language.h"
#include "win/ui/preferences.h"

namespace zelvane::win {
namespace {

using zelvane::testing::ocr;
using zelvane::testing::paint_pending;
using zelvane::testing::pixel;
using zelvane::testing::screenshot;
using zelvane::testing::squeezed;

bool chinese_system() { return primary_language(GetUserDefaultUILanguage()) == kLangChinese; }

template <class Predicate>
bool wait_until(Predicate done, int timeout_ms = 10000) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (done()) return true;
    Sleep(20);
  }
  return done();
}

// Waits until everything the handlers changed in the window has been painted. A handler that
// changes a control without invalidating it leaves nothing to wait for: the picture taken next
// shows the control as the handler left it.
[[nodiscard]] bool painted(HWND window) {
  return wait_until([&] { return !paint_pending(window); });
}

DeviceRecord receiver(std::string id, std::string name, std::string address) {
  DeviceRecord r;
  r.id = std::move(id);
  r.name = std::move(name);
  r.kind = "iPad / iPhone";
  r.fullname = r.name + "._dravilen-secure._tcp.local.";
  r.address = *parse_socket_address(address);
  return r;
}

// One run of the windowed sender on its own thread, with fake discovery and sessions and its
// preferences in a fresh folder.
class Gui {
 public:
  explicit Gui(const std::string& preferences_json, GuiHooks extra = {}) {
    folder_ = std::filesystem::temp_directory_path() /
              ("zelvane-gui-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()));
    std::filesystem::create_directories(folder_ / "Dravilen");
    if (!preferences_json.empty()) std::ofstream(folder_ / "Dravilen" / "preferences.json") << preferences_json;
    SetEnvironmentVariableW(L"LOCALAPPDATA", folder_.c_str());

    GuiHooks hooks = std::move(extra);
    hooks.adjust_platform = [this](ui::Platform& p) {
      p.start_discovery = [this](const SharedReceivers& receivers) -> Result<DiscoveryHandle> {
        {
          std::lock_guard lock(mutex_);
          receivers_ = receivers;
          ++discoveries_;
        }
        return start_discovery(
            receivers, [] { return Result<std::shared_ptr<mdns::Engine>>(std::make_shared<zelvane::testing::FakeEngine>()); },
            [] { return std::vector<Ipv4Subnet>{}; });
      };
      // A session that connects nowhere: it waits for its cancel flag and ends; or, for a
      // device whose id starts with "fail", reports a failure at once.
      p.start_session = [](ui::SessionStart start) -> Result<std::thread> {
        return std::thread([start = std::move(start)]() mutable {
          if (start.device_id.starts_with("fail")) {
            FailureReport report{"连接未完成。", "The connection could not finish.", "D3D11 video device: (0x80004002)",
                                 false};
            start.ui.send(TaggedEvent{start.device_id, start.number, event::Failed{report}});
            return;
          }
          while (!start.cancel->load()) Sleep(20);
        });
      };
    };
    thread_ = std::thread([this, hooks] { result_.set_value(run_gui(hooks)); });
    done_ = result_.get_future();
  }

  ~Gui() {
    if (thread_.joinable()) {
      if (HWND w = window()) PostMessageW(w, ui::kMsgDestroyMain, 0, 0);
      thread_.join();
    }
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  HWND window() const { return FindWindowW(kMainClass, nullptr); }

  // The main window once its initialisation has ended and a tick has run: the connect button
  // then carries its count.
  HWND ready() {
    HWND w = nullptr;
    wait_until([&] {
      if ((w = window()) == nullptr || GetDlgItem(w, 101) == nullptr) return false;
      wchar_t text[128] = {};
      GetWindowTextW(GetDlgItem(w, 101), text, 128);
      const std::wstring t = text;
      return t.find(L"0)") != std::wstring::npos || t.find(L"0\uFF09") != std::wstring::npos;
    });
    return w;
  }

  HWND control(int id) { return GetDlgItem(window(), id); }

  // ready(), then these receivers found and shown as cards; null when either did not happen.
  HWND listing(std::vector<DeviceRecord> records) {
    HWND w = ready();
    if (w == nullptr) return nullptr;
    const auto count = static_cast<LRESULT>(records.size());
    add_receivers(std::move(records));
    return wait_until([&] { return SendMessageW(control(100), LB_GETCOUNT, 0, 0) == count; }) ? w : nullptr;
  }

  void add_receivers(std::vector<DeviceRecord> records) {
    std::lock_guard lock(mutex_);
    std::lock_guard list_lock(receivers_->mutex);
    receivers_->list = std::move(records);
  }

  int discoveries() {
    std::lock_guard lock(mutex_);
    return discoveries_;
  }

  std::string preferences_file() {
    std::ifstream in(folder_ / "Dravilen" / "preferences.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // run_gui's result once it has returned.
  std::optional<Status> finished(int timeout_ms) {
    if (done_.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready) return std::nullopt;
    thread_.join();
    return done_.get();
  }

  // The screen rectangle of a child control, in screen pixels.
  RECT screen_rect(int id) {
    RECT r{};
    GetWindowRect(control(id), &r);
    return r;
  }

 private:
  std::filesystem::path folder_;
  std::mutex mutex_;
  SharedReceivers receivers_;
  int discoveries_ = 0;
  std::promise<Status> result_;
  std::future<Status> done_;
  std::thread thread_;
};

// The install reminder is done with, so that no settings window opens at the first tick.
std::string seen_preferences() {
  Preferences p;
  p.install_seen = true;
  return write_preferences(p);
}

std::string ocr_rect(const std::string& shot, RECT r, const char* lang, bool inverted = false) {
  return ocr(shot, r.left, r.top, r.right - r.left, r.bottom - r.top, lang, inverted);
}

RECT client_screen_rect(HWND window) {
  RECT c{};
  GetClientRect(window, &c);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  return RECT{origin.x, origin.y, origin.x + c.right, origin.y + c.bottom};
}

TEST(MainWindow, EmptyStateInTheSystemLanguage) {
  Gui gui(seen_preferences());
  HWND w = gui.ready();
  ASSERT_NE(w, nullptr);
  wchar_t class_name[64] = {};
  GetClassNameW(w, class_name, 64);
  EXPECT_STREQ(class_name, L"DravilenWindows");
  wchar_t title[64] = {};
  GetWindowTextW(w, title, 64);
  EXPECT_STREQ(title, chinese_system() ? L"泽韵台" : L"Zelvane");

  const UINT dpi = GetDpiForWindow(w);
  RECT client{};
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, paint::dip(1120, dpi));
  EXPECT_EQ(client.bottom, paint::dip(720, dpi));

  ASSERT_TRUE(painted(w));
  const auto shot = screenshot(chinese_system() ? "empty-zh" : "empty-en");
  ASSERT_TRUE(shot) << shot.error().chain_text();
  // The list column: the title and the empty state below it.
  const RECT c = client_screen_rect(w);
  const RECT column{c.left, c.top + paint::dip(100, dpi), c.left + paint::dip(570, dpi), c.top + paint::dip(320, dpi)};
  const std::string page = squeezed(ocr_rect(*shot, column, chinese_system() ? "chi_sim" : "eng"));
  if (chinese_system()) {
    EXPECT_NE(page.find("连接你的设备"), std::string::npos) << page;
  } else {
    EXPECT_NE(page.find("connectyourdevices"), std::string::npos) << page;
    EXPECT_NE(page.find("lookingforyourdevices"), std::string::npos) << page;
    const std::string connect = squeezed(ocr_rect(*shot, gui.screen_rect(101), "eng", true));
    EXPECT_EQ(connect, "connectselected0");
  }
}

TEST(MainWindow, CardsTicksAndConnectingSession) {
  if (chinese_system()) GTEST_SKIP() << "read in English";
  Gui gui(seen_preferences());
  HWND w = gui.listing({receiver("kitchen-1", "Kitchen iPad", "192.168.1.10:9014"),
                        receiver("studio-1", "Studio iPad", "192.168.1.11:9014")});
  ASSERT_NE(w, nullptr);
  // Cards are in name order: Kitchen iPad, Studio iPad. Tick Studio and connect it, then tick
  // Kitchen: one ticked card without a session.
  SendMessageW(w, ui::kMsgListClick, 1, 1);
  SendMessageW(w, WM_COMMAND, 101, 0);
  SendMessageW(w, ui::kMsgListClick, 0, 1);
  ASSERT_TRUE(painted(w));

  const auto shot = screenshot("cards-en");
  ASSERT_TRUE(shot) << shot.error().chain_text();
  // Its text changed inside a handler; the button must show the new one, whole.
  EXPECT_EQ(squeezed(ocr_rect(*shot, gui.screen_rect(101), "eng", true)), "connectselected1");
  const std::string cards = squeezed(ocr_rect(*shot, gui.screen_rect(100), "eng"));
  EXPECT_NE(cards.find("kitchenipad"), std::string::npos) << cards;
  EXPECT_NE(cards.find("wifiextendbalanced"), std::string::npos) << cards;
  EXPECT_NE(cards.find("connecting"), std::string::npos) << cards;
  EXPECT_NE(cards.find("notconnected"), std::string::npos) << cards;

  // The disconnect button was enabled by the handler that connected Studio: danger fill, not
  // the disabled one.
  const RECT d = gui.screen_rect(113);
  EXPECT_EQ(pixel(*shot, d.left + 6, (d.top + d.bottom) / 2), "255,248,248");
}

TEST(MainWindow, DisplayModeButtonsFollowTheChoice) {
  if (chinese_system()) GTEST_SKIP() << "read in English";
  Gui gui(seen_preferences());
  HWND w = gui.listing({receiver("kitchen-1", "Kitchen iPad", "192.168.1.10:9014")});
  ASSERT_NE(w, nullptr);
  // Focusing the card loads its options (Extended by default); then Mirror is chosen.
  SendMessageW(w, ui::kMsgListClick, 0, 0);
  ASSERT_TRUE(painted(w));
  auto shot = screenshot("mode-extended");
  ASSERT_TRUE(shot) << shot.error().chain_text();
  RECT mirror = gui.screen_rect(102);
  RECT extended = gui.screen_rect(103);
  const auto middle_left = [](RECT r) { return std::pair{r.left + 6, (r.top + r.bottom) / 2}; };
  auto [mx, my] = middle_left(mirror);
  auto [ex, ey] = middle_left(extended);
  EXPECT_EQ(pixel(*shot, ex, ey), "36,99,255");
  EXPECT_EQ(pixel(*shot, mx, my), "239,244,255");

  SendMessageW(w, WM_COMMAND, 102, 0);
  ASSERT_TRUE(painted(w));
  shot = screenshot("mode-mirror");
  ASSERT_TRUE(shot) << shot.error().chain_text();
  EXPECT_EQ(pixel(*shot, mx, my), "36,99,255");
  EXPECT_EQ(pixel(*shot, ex, ey), "239,244,255");
  const std::string cards = squeezed(ocr_rect(*shot, gui.screen_rect(100), "eng"));
  EXPECT_NE(cards.find("wifimirrorbalanced"), std::string::npos) << cards;
}

TEST(MainWindow, TrayHidesShowsAndQuits) {
  Gui gui(seen_preferences());
  HWND w = gui.ready();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(wait_until([] { return FindWindowW(nullptr, L"Wine System Tray") != nullptr; }));
  // Without Zelvane.ico beside the program: the standard icon.
  EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrW(w, GCLP_HICON)), LoadIconW(nullptr, IDI_APPLICATION));

  SendMessageW(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_NE(gui.preferences_file().find("\"background_notice_seen\": true"), std::string::npos)
      << gui.preferences_file();
  SendMessageW(w, ui::kMsgTray, 1, WM_LBUTTONUP);
  EXPECT_TRUE(IsWindowVisible(w));
  SendMessageW(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(w));

  // A second start finds this one and shows it again, and ends at once with status 0.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::wstring command = L"\"" SECOND_START_W L"\"";
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(wait_until([&] { return IsWindowVisible(w) != FALSE; }));

  // The menu, opened from the icon, runs inside the handler on the UI thread.
  PostMessageW(w, ui::kMsgTray, 1, WM_RBUTTONUP);
  HWND menu = nullptr;
  ASSERT_TRUE(wait_until([&] { return (menu = FindWindowW(L"#32768", nullptr)) != nullptr && IsWindowVisible(menu); }));
  ASSERT_TRUE(painted(menu));
  screenshot("tray-menu");
  HMENU items = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0));
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(GetMenuItemCount(items), 5);
  EXPECT_TRUE(GetMenuState(items, 304, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(GetMenuState(items, 302, MF_BYCOMMAND) & MF_GRAYED);
  // Up from no selection lands on the last item, Quit.
  PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  const auto result = gui.finished(15000);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->has_value());
  // The icon is gone: the tray window goes with it, or at least out of sight.
  EXPECT_TRUE(wait_until([] {
    HWND tray = FindWindowW(nullptr, L"Wine System Tray");
    return tray == nullptr || !IsWindowVisible(tray);
  }));
}

TEST(MainWindow, ChangesWaitingWhenAMenuOpensArePaintedAfterIt) {
  if (chinese_system()) GTEST_SKIP() << "read in English";
  Gui gui(seen_preferences());
  HWND w = gui.listing({receiver("kitchen-1", "Kitchen iPad", "192.168.1.10:9014")});
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(painted(w));
  // Both posted at once: the tick's paints are still waiting when the tray handler's menu loop
  // starts, and that loop hands them to the busy window procedure.
  PostMessageW(w, ui::kMsgListClick, 0, 1);
  PostMessageW(w, ui::kMsgTray, 1, WM_RBUTTONUP);
  HWND menu = nullptr;
  ASSERT_TRUE(wait_until([&] { return (menu = FindWindowW(L"#32768", nullptr)) != nullptr && IsWindowVisible(menu); }));
  PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(wait_until([&] { return !IsWindowVisible(menu); }));
  ASSERT_TRUE(painted(w));

  const auto shot = screenshot("after-menu");
  ASSERT_TRUE(shot) << shot.error().chain_text();
  EXPECT_EQ(squeezed(ocr_rect(*shot, gui.screen_rect(101), "eng", true)), "connectselected1");
  const std::string cards = squeezed(ocr_rect(*shot, gui.screen_rect(100), "eng"));
  EXPECT_NE(cards.find("kitchenipad"), std::string::npos) << cards;
}

TEST(MainWindow, TicksAndCommandsWaitWhileABoxIsOpen) {
  if (chinese_system()) GTEST_SKIP() << "read in English";
  Gui gui(seen_preferences());
  HWND w = gui.ready();
  ASSERT_NE(w, nullptr);
  const int discoveries = gui.discoveries();
  // Connect with nothing ticked opens a box inside the handler.
  PostMessageW(w, WM_COMMAND, 101, 0);
  HWND box = nullptr;
  ASSERT_TRUE(wait_until([&] { return (box = FindWindowW(L"#32770", L"Zelvane")) != nullptr; }));
  gui.add_receivers({receiver("kitchen-1", "Kitchen iPad", "192.168.1.10:9014")});
  SendMessageW(w, WM_COMMAND, 110, 0);  // Refresh devices: dropped
  SendMessageW(w, WM_CLOSE, 0, 0);       // neither hidden nor, by default processing, destroyed
  EXPECT_TRUE(IsWindow(w));
  Sleep(800);
  EXPECT_EQ(SendMessageW(gui.control(100), LB_GETCOUNT, 0, 0), 0) << "a tick ran while the box was open";
  EXPECT_EQ(gui.discoveries(), discoveries) << "a command ran while the box was open";
  screenshot("box-open");
  SendMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(wait_until([&] { return SendMessageW(gui.control(100), LB_GETCOUNT, 0, 0) == 1; }));
}

TEST(MainWindow, SessionFailureBoxStaysUntilDismissed) {
  if (chinese_system()) GTEST_SKIP() << "read in English";
  Gui gui(seen_preferences());
  HWND w = gui.listing({receiver("fail-1", "Kitchen iPad", "192.168.1.10:9014")});
  ASSERT_NE(w, nullptr);
  SendMessageW(w, ui::kMsgListClick, 0, 1);
  PostMessageW(w, WM_COMMAND, 101, 0);
  HWND box = nullptr;
  ASSERT_TRUE(wait_until([&] { return (box = FindWindowW(L"#32770", L"Zelvane")) != nullptr; }));
  Sleep(3000);
  screenshot("failure-box");
  EXPECT_TRUE(IsWindow(box) && IsWindowVisible(box));
  EXPECT_EQ(GetWindow(box, GW_OWNER), w);
  SendMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(wait_until([&] { return !IsWindow(box); }));
  EXPECT_TRUE(IsWindow(w));
}

TEST(MainWindow, ControlFailureShowsItsBoxAndEnds) {
  GuiHooks hooks;
  hooks.refuse_control = [](int id) { return id == 113; };
  Gui gui(seen_preferences(), hooks);
  HWND box = nullptr;
  ASSERT_TRUE(wait_until([&] { return (box = FindWindowW(L"#32770", nullptr)) != nullptr; }));
  screenshot("control-failure");
  SendMessageW(box, WM_COMMAND, IDOK, 0);
  const auto result = gui.finished(15000);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->has_value()) << "the failure is shown, not returned";
}

TEST(MainWindow, LayoutFollowsTheDpi) {
  Gui gui(seen_preferences());
  HWND w = gui.ready();
  ASSERT_NE(w, nullptr);
  const UINT dpi = GetDpiForWindow(w);
  wchar_t expected_dpi[16] = {};
  GetEnvironmentVariableW(L"ZELVANE_EXPECT_DPI", expected_dpi, 16);
  if (expected_dpi[0] != L'\0') {
    EXPECT_EQ(dpi, static_cast<UINT>(_wtoi(expected_dpi)));
  }
  RECT r = gui.screen_rect(101);
  EXPECT_EQ(r.right - r.left, paint::dip(242, dpi));
  EXPECT_EQ(r.bottom - r.top, paint::dip(48, dpi));
  screenshot("dpi-" + std::to_string(dpi));

  // Moved to a monitor of another DPI: the suggested rectangle is taken and the controls are
  // laid out again at the new DPI.
  const UINT other = dpi == 96 ? 144 : 96;
  RECT suggested{0, 0, paint::dip(1120, other) + 16, paint::dip(720, other) + 39};
  SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(other, other), reinterpret_cast<LPARAM>(&suggested));
  r = gui.screen_rect(101);
  EXPECT_EQ(r.right - r.left, paint::dip(242, other));
  RECT window{};
  GetWindowRect(w, &window);
  EXPECT_EQ(window.right - window.left, suggested.right);
}

TEST(SecondStart, GivesUpWhileTheMutexIsHeldWithoutAWindow) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kSingleInstanceMutex);
  ASSERT_NE(mutex, nullptr);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = write_end;
  startup.hStdOutput = write_end;
  PROCESS_INFORMATION info{};
  std::wstring command = L"\"" SECOND_START_W L"\"";
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info));
  CloseHandle(write_end);
  std::string output;
  char buffer[256];
  DWORD n = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) output.append(buffer, n);
  WaitForSingleObject(info.hProcess, 30000);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  DWORD code = 99;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  CloseHandle(read_end);
  CloseHandle(mutex);
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(output, "Zelvane: Zelvane is already starting. Please try opening it again shortly.\n");
  EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
  EXPECT_LT(elapsed, std::chrono::seconds(15));
}

}  // namespace
}  // namespace zelvane::win

// The real settings window under Wine, in this process, over the application core: both pages
// in both languages read back by OCR, what each button does, and its end recorded in every case.
// The main window is a plain stand-in that owns it; the core's other windows and the session
// threads are the recording fakes of the application tests (no session connects anywhere, no
// discovery runs). Started through tests/e2e/wine_prefix_run.py, which gives it a prefix with
// Chinese fonts, a display and a browser that records what it is asked to open.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "ui/fake_ui_port.h"
#include "win/common/linux_desktop.h"
#include "win/common/wide.h"
#include "win/paint/gdi_renderer.h"
#include "win/shell/settings_window.h"
#include "win/shell/shell_open.h"
#include "win/ui/app_core.h"
#include "win/ui/site.h"
#include "win/ui/texts.h"

namespace zelvane::ui {
namespace {

using namespace std::chrono_literals;
using zelvane::testing::browser_log;
using zelvane::testing::desktop_available;
using zelvane::testing::paint_pending;
using zelvane::testing::screenshot;
using zelvane::testing::unread;
using zelvane::ui::testing::FakePlatform;
using zelvane::ui::testing::FakeUiPort;

std::wstring wide(std::string_view text) { return win::wide_from_utf8(text); }

std::string window_text(HWND window) {
  wchar_t buffer[2048] = {};
  GetWindowTextW(window, buffer, 2048);
  return win::utf8_from_wide(buffer, 2048);
}

// Runs every message that is waiting, for `duration`, offering each to the settings window's
// dialog navigation first as the program's loop does.
void pump(std::chrono::milliseconds duration, HWND settings = nullptr) {
  const auto end = std::chrono::steady_clock::now() + duration;
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (settings != nullptr && IsWindow(settings) && IsDialogMessageW(settings, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < end);
}

LRESULT CALLBACK stand_in_main_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

// The core's view of the windows: the settings window and message boxes are real, the rest is
// recorded by the fake.
class WindowsPort : public FakeUiPort {
 public:
  std::function<win::SettingsHost&()> host;
  HWND main = nullptr;

  HWND settings() { return host().settings().window; }
  HWND control(int id) {
    auto& map = host().settings().controls;
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
  }

  bool control_exists(Window w, int id) override {
    return w == Window::settings ? control(id) != nullptr : FakeUiPort::control_exists(w, id);
  }
  std::string control_text(Window w, int id) override {
    if (w != Window::settings) return FakeUiPort::control_text(w, id);
    return control(id) == nullptr ? std::string() : window_text(control(id));
  }
  void set_text_if_changed(Window w, int id, std::string_view text) override {
    if (w != Window::settings) return FakeUiPort::set_text_if_changed(w, id, text);
    if (HWND c = control(id); c != nullptr && window_text(c) != text) SetWindowTextW(c, wide(text).c_str());
  }
  bool is_checked(Window w, int id) override {
    if (w != Window::settings) return FakeUiPort::is_checked(w, id);
    return control(id) != nullptr && SendMessageW(control(id), BM_GETCHECK, 0, 0) != BST_UNCHECKED;
  }
  int combo_selection(Window w, int id) override {
    if (w != Window::settings) return FakeUiPort::combo_selection(w, id);
    return static_cast<int>(SendMessageW(control(id), CB_GETCURSEL, 0, 0));
  }
  void info_box(std::string_view text, std::string_view caption) override {
    FakeUiPort::info_box(text, caption);
    MessageBoxW(main, wide(text).c_str(), wide(caption).c_str(), MB_ICONINFORMATION);
  }
  bool confirm_box(Window owner, std::string_view text, std::string_view caption) override {
    boxes.push_back({std::string(text), std::string(caption), true, owner});
    return MessageBoxW(owner == Window::settings ? settings() : main, wide(text).c_str(), wide(caption).c_str(),
                       MB_ICONQUESTION | MB_OKCANCEL) == IDOK;
  }
  bool window_exists(Window w) override {
    return w == Window::main ? true : settings() != nullptr && IsWindow(settings());
  }
  void enable_window(Window w, bool enable) override {
    FakeUiPort::enable_window(w, enable);
    EnableWindow(w == Window::main ? main : settings(), enable);
  }
  void set_foreground(Window w) override {
    FakeUiPort::set_foreground(w);
    SetForegroundWindow(w == Window::main ? main : settings());
  }
  Status create_settings_window() override {
    ++settings_creations;
    return win::create_settings_window(host());
  }
  void post_close_settings() override {
    ++settings_closes;
    if (settings() != nullptr) PostMessageW(settings(), WM_CLOSE, 0, 0);
  }
  void shell_open(std::string_view target) override {
    FakeUiPort::shell_open(target);
    win::shell_open(target);
  }
};

class Host : public win::SettingsHost {
 public:
  Host(AppState& app, HWND main, HFONT font) : app_(app), main_(main), font_(font) {}
  AppState& app() override { return app_; }
  win::SettingsWindowState& settings() override { return settings_; }
  HWND main_window() override { return main_; }
  HFONT ui_font() override { return font_; }
  // As the shell keeps it: paints turned away while in use are made once it is cleared.
  bool in_use() override { return in_use_; }
  void set_in_use(bool in_use) override {
    in_use_ = in_use;
    if (!in_use) owed_.make();
  }
  void turn_away_paint(HWND window, UINT message, LPARAM lparam) override { owed_.turn_away(window, message, lparam); }
  paint::GdiPictures pictures() override { return {}; }

 private:
  AppState& app_;
  HWND main_;
  HFONT font_;
  win::SettingsWindowState settings_;
  bool in_use_ = false;
  win::OwedPaints owed_;
};

// A message box that appears while the UI thread is inside a handler: seen and answered from
// another thread, which is the only one free to do it.
struct SeenBox {
  HWND box = nullptr;
  HWND owner = nullptr;
  std::string caption;
  std::string text;
};

class BoxWatcher {
 public:
  // `while_open` runs on the watcher's thread before the box is answered with `answer`.
  BoxWatcher(int answer, std::function<void(const SeenBox&)> while_open = {})
      : thread_([this, answer, while_open] {
          const auto end = std::chrono::steady_clock::now() + 20s;
          while (!stop_ && std::chrono::steady_clock::now() < end) {
            HWND box = FindWindowW(L"#32770", nullptr);
            if (box != nullptr && IsWindowVisible(box)) {
              SeenBox seen{box, GetWindow(box, GW_OWNER), window_text(box),
                           window_text(GetDlgItem(box, 0xFFFF))};
              std::this_thread::sleep_for(300ms);  // drawn
              if (while_open) while_open(seen);
              seen_ = seen;
              PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
              done_ = true;
              return;
            }
            std::this_thread::sleep_for(20ms);
          }
        }) {}
  ~BoxWatcher() { finish(); }
  bool seen() const { return done_; }
  // What was seen, once the watcher has answered the box or given up.
  SeenBox box() {
    finish();
    return seen_;
  }

 private:
  void finish() {
    if (!thread_.joinable()) return;
    if (done_) {
      thread_.join();
      return;
    }
    // Not seen yet: a moment more for a late box, then stop looking.
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (!done_ && std::chrono::steady_clock::now() < end) pump(20ms);
    stop_ = true;
    thread_.join();
  }

  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  SeenBox seen_;
  std::thread thread_;
};

class SettingsWindowTest : public ::testing::Test {
 protected:
  SettingsWindowTest() {
    folder_ = std::filesystem::temp_directory_path() /
              ("zelvane-settings-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(folder_);
    platform.preferences_file = folder_ / "Dravilen" / "preferences.json";
    platform.existing_files.clear();
    initial.install_seen = true;
    register_classes();
    main_ = CreateWindowExW(0, L"ZelvaneTestMain", L"Zelvane", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    font_ = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
  }
  ~SettingsWindowTest() override {
    if (host_ && host_->settings().window != nullptr) DestroyWindow(host_->settings().window);
    pump(50ms);
    host_.reset();
    state_.reset();
    DestroyWindow(main_);
    DeleteObject(font_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  static void register_classes() {
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSW main{};
    main.lpfnWndProc = stand_in_main_proc;
    main.hInstance = GetModuleHandleW(nullptr);
    main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    main.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    main.lpszClassName = L"ZelvaneTestMain";
    ASSERT_NE(RegisterClassW(&main), 0);
    WNDCLASSW settings = main;
    settings.style = CS_HREDRAW | CS_VREDRAW;
    settings.lpfnWndProc = win::settings_wnd_proc;
    settings.lpszClassName = win::kSettingsClass;
    ASSERT_NE(RegisterClassW(&settings), 0);
  }

  AppState& state() {
    if (!state_) {
      port.main = main_;
      port.host = [this]() -> win::SettingsHost& { return *host_; };
      state_ = std::make_unique<AppState>(initial, port, platform.ports());
      host_ = std::make_unique<Host>(*state_, main_, font_);
    }
    return *state_;
  }
  Host& host() {
    state();
    return *host_;
  }
  // A new run for the next case of a table: the windows gone, fresh fakes, no preferences file,
  // the preferences of `initial` as loaded.
  void restart() {
    if (host_ && host_->settings().window != nullptr) DestroyWindow(host_->settings().window);
    pump(50ms);
    host_.reset();
    state_.reset();
    EnableWindow(main_, TRUE);
    port = WindowsPort();
    const auto file = platform.preferences_file;
    platform = FakePlatform();
    platform.preferences_file = file;
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
  std::filesystem::path folder() const { return folder_; }
  HWND settings() { return host().settings().window; }
  HWND control(int id) { return host().settings().controls.at(id); }

  // Opens the page and lets its deferred creation run.
  void open(bool install_page) {
    if (install_page) {
      open_install_page(state());
    } else {
      open_settings_window(state());
    }
    pump(300ms, settings());
    ASSERT_NE(settings(), nullptr);
  }

  // A click on a button of the settings window, as its BN_CLICKED reaches the window.
  void click(int id) {
    SendMessageW(settings(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control(id)));
    pump(200ms, settings());
  }

  std::string shot(const std::string& name) {
    auto picture = screenshot(settings(), name);
    EXPECT_TRUE(picture.has_value()) << picture.error().chain_text();
    return picture.value_or("");
  }

  Preferences initial;
  WindowsPort port;
  FakePlatform platform;

 private:
  static inline int counter_ = 0;
  std::filesystem::path folder_;
  HWND main_ = nullptr;
  HFONT font_ = nullptr;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<Host> host_;
};

std::string top_level_titles() {
  std::string out;
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto& text = *reinterpret_cast<std::string*>(p);
        if (IsWindowVisible(w)) text += "[" + window_text(w) + "] ";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

RECT child_rect(HWND parent, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST_F(SettingsWindowTest, PagesInBothLanguagesAreTitledPlacedAndReadable) {
  if (!desktop_available()) GTEST_SKIP() << "needs tests/e2e/wine_prefix_run.py";
  struct Case {
    bool install_page;
    std::string language;
    std::string title;
    std::string ocr_language;
    std::vector<std::string> painted;  // labels and button texts, as OCR reads them
  };
  const std::vector<Case> cases = {
      {false, "en", "Zelvane settings and pairing", "eng",
       {"Language", "Local address (IP:port)", "Approve and remember this computer on your tablet",
        "Forget trusted devices", "Privacy & support", "Open-source licenses", "Website & client downloads",
        "Saved locally. Discovery never establishes trust."}},
      {false, "zh", "泽韵台 设置与配对", "chi_sim",
       {"语言", "本地地址", "取消设备信任", "隐私与支持", "开源许可", "官网与客户端下载"}},
      {true, "en", "Install the companion app", "eng",
       {"Install the companion app", std::string(site_host()), "Scan with your phone or tablet.",
        "Get the iPhone / iPad / Android receiver.", "Or open downloads below.", "Later",
        "Don't remind me again"}},
      {true, "zh", "安装配套客户端", "chi_sim",
       {"安装配套客户端", "用手机或平板扫描二维码", "也可以点击下方按钮打开官网", "稍后", "不再提醒"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.install_page ? "install page " : "settings page ") + c.language);
    initial.language = c.language;
    open(c.install_page);
    EXPECT_EQ(window_text(settings()), c.title);
    EXPECT_EQ(GetWindow(settings(), GW_OWNER), port.main);
    RECT outer{};
    GetWindowRect(settings(), &outer);
    EXPECT_EQ(outer.right - outer.left, 560);
    EXPECT_EQ(outer.bottom - outer.top, 570);
    const LONG style = GetWindowLongW(settings(), GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
              WS_CAPTION | WS_SYSMENU);
    EXPECT_TRUE(GetWindowLongW(settings(), GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
    // The first control of each page and the last one placed, at 96 DPI: (x, y, width, height).
    struct Placed {
      int id, x, y, width, height;
    };
    const std::vector<Placed> placed = c.install_page ? std::vector<Placed>{{kOpenDownloads, 28, 330, 480, 48},
                                                                            {kDontRemind, 28, 450, 480, 36}}
                                                      : std::vector<Placed>{{kAddressEdit, 28, 116, 480, 34},
                                                                            {kWebsiteDownloads, 28, 448, 480, 44}};
    for (const Placed& p : placed) {
      const RECT r = child_rect(settings(), control(p.id));
      EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right - r.left, r.bottom - r.top}),
                std::vector<LONG>({p.x, p.y, p.width, p.height}))
          << "control " << p.id;
    }
    EXPECT_EQ(host().settings().controls.size(), c.install_page ? 3u : 7u);
    if (c.install_page) {
      EXPECT_EQ(GetWindowLongW(control(kDontRemind), GWL_STYLE) & 0xFFFF, BS_AUTOCHECKBOX);
    } else {
      EXPECT_EQ(window_text(control(kAddressEdit)), "");
      HWND box = control(kSettingsLanguageBox);
      EXPECT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 4);
      wchar_t first[64] = {};
      SendMessageW(box, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
      EXPECT_EQ(win::utf8_from_wide(first, 64), c.language == "zh" ? "跟随系统" : "Follow system");
      EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), c.language == "zh" ? 1 : 2);
      EXPECT_NE(GetFocus(), control(kAddressEdit));  // focus is not set
    }
    const std::string page = std::string(c.install_page ? "install-" : "settings-") + c.language;
    EXPECT_EQ(unread(shot(page), c.ocr_language, c.painted), "");
    // White on the accent colour is read on the button alone.
    const int primary = c.install_page ? kOpenDownloads : kSaveAndConnect;
    auto button = screenshot(control(primary), page + "-primary");
    ASSERT_TRUE(button.has_value()) << button.error().chain_text();
    EXPECT_EQ(unread(*button, c.ocr_language, {window_text(control(primary))}), "");
    DestroyWindow(settings());
    pump(100ms);
    EXPECT_EQ(settings(), nullptr);
    EXPECT_TRUE(host().settings().controls.empty());
    restart();
  }
}

TEST_F(SettingsWindowTest, ManualAddressStartsASessionOrAsksForALocalOne) {
  struct Case {
    std::string typed;
    bool starts;
  };
  for (const Case& c : std::vector<Case>{{" 192.168.1.10:9014 ", true}, {"8.8.8.8:9014", false},
                                         {"192.168.1.10", false}, {"[fe80::1]:9014", true}}) {
    SCOPED_TRACE(c.typed);
    open(false);
    SetWindowTextW(control(kAddressEdit), wide(c.typed).c_str());
    BoxWatcher watcher(IDOK);
    click(kSaveAndConnect);
    pump(300ms, settings());
    if (c.starts) {
      ASSERT_EQ(platform.starts.size(), 1u);
      const std::string address = c.typed == "[fe80::1]:9014" ? "[fe80::1]:9014" : "192.168.1.10:9014";
      EXPECT_EQ(platform.starts[0].device_id, "manual:" + address);
      EXPECT_EQ(platform.starts[0].config.device.name, address);
      EXPECT_EQ(platform.starts[0].config.device.kind, "Receiver");
      // The card reads "Connecting" while its session has an entry that has not streamed yet.
      ASSERT_TRUE(state().sessions.contains("manual:" + address));
      EXPECT_FALSE(state().sessions.at("manual:" + address).connected);
      EXPECT_EQ(settings(), nullptr) << "the window closes once the session is started";
      EXPECT_FALSE(watcher.seen());
    } else {
      EXPECT_TRUE(platform.starts.empty());
      const SeenBox box = watcher.box();
      EXPECT_EQ(box.text, "Enter a local IP:port, such as 192.168.1.10:9014.");
      EXPECT_EQ(box.owner, port.main);
      ASSERT_NE(settings(), nullptr) << "the window stays for a refused address";
      EXPECT_EQ(window_text(control(kAddressEdit)), c.typed);
    }
    restart();
  }
}

TEST_F(SettingsWindowTest, ForgetTrustedDevicesAsksInABoxOwnedByTheSettingsWindow) {
  for (const int answer : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(answer == IDOK ? "OK" : "Cancel");
    initial.pins["kitchen-1"] = std::string(64, 'A');
    initial.credentials["kitchen-1"] = "protected:00ff";
    state();
    ASSERT_TRUE(save_preferences_to(platform.preferences_file, initial, system_file_ops()));
    open(false);
    HWND owner_expected = settings();
    BoxWatcher watcher(answer);
    click(kForgetTrusted);
    const SeenBox box = watcher.box();
    EXPECT_EQ(box.owner, owner_expected);
    EXPECT_EQ(box.caption, "Zelvane");
    EXPECT_EQ(box.text, "Forget trusted devices? Approve again on the receiver next time.");
    const Preferences stored = platform.stored();
    if (answer == IDOK) {
      EXPECT_TRUE(stored.pins.empty());
      EXPECT_TRUE(stored.credentials.empty());
    } else {
      EXPECT_EQ(stored.pins.size(), 1u);
      EXPECT_EQ(stored.credentials.size(), 1u);
    }
    EXPECT_NE(settings(), nullptr) << "the window stays open";
    restart();
  }
}

TEST_F(SettingsWindowTest, LinksReachTheBrowserWithTheSiteAddresses) {
  if (!desktop_available()) GTEST_SKIP() << "needs tests/e2e/wine_prefix_run.py";
  struct Case {
    bool install_page;
    int id;
    std::string address;
    bool closes;
  };
  const std::string host_name(site_host());
  const std::vector<Case> cases = {
      {false, kPrivacySupport, "https://" + host_name + "/privacy", false},
      {false, kWebsiteDownloads, "https://" + host_name + "/#download", false},
      {true, kOpenDownloads, "https://" + host_name + "/#download", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const std::size_t before = browser_log().size();
    open(c.install_page);
    click(c.id);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (browser_log().size() == before && std::chrono::steady_clock::now() < end) pump(50ms, settings());
    const auto log = browser_log();
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.back(), c.address);
    EXPECT_EQ(settings() == nullptr, c.closes);
    restart();
  }
}

TEST_F(SettingsWindowTest, LicencesOpenTheNoticesFileOrShowTheCarriedLicence) {
  if (!desktop_available()) GTEST_SKIP() << "needs tests/e2e/wine_prefix_run.py";
  // The build puts THIRD_PARTY_NOTICES.txt beside Zelvane.exe; a folder of our own has none.
  // As GetModuleFileNameW gives it: backslashes (ShellExecuteW finds no program for a mixed path).
  const std::filesystem::path beside_program =
      (std::filesystem::path(ZELVANE_TEST_PROGRAM_DIR) / "Zelvane.exe").make_preferred();
  ASSERT_TRUE(std::filesystem::exists(beside_program.parent_path() / "THIRD_PARTY_NOTICES.txt"));
  platform.program = beside_program;
  state().platform.path_exists = [](const std::filesystem::path& p) { return std::filesystem::exists(p); };
  open(false);
  click(kOpenSourceLicenses);
  HWND notepad = nullptr;
  const auto end = std::chrono::steady_clock::now() + 15s;
  while (notepad == nullptr && std::chrono::steady_clock::now() < end) {
    pump(100ms, settings());
    notepad = FindWindowW(nullptr, L"THIRD_PARTY_NOTICES.txt - Notepad");
  }
  ASSERT_NE(notepad, nullptr) << "notepad did not open the notices; windows: " << top_level_titles()
                              << "; opened: " << (port.opened.empty() ? "" : port.opened.back());
  PostMessageW(notepad, WM_CLOSE, 0, 0);
  restart();

  platform.program = folder() / "Zelvane.exe";
  state().platform.path_exists = [](const std::filesystem::path& p) { return std::filesystem::exists(p); };
  open(false);
  BoxWatcher watcher(IDOK);
  click(kOpenSourceLicenses);
  const SeenBox box = watcher.box();
  auto plain = [](std::string_view text) {  // line ends as LF, no white space at the end
    std::string out;
    for (char ch : text) {
      if (ch != '\r') out += ch;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  };
  EXPECT_EQ(plain(box.text), plain(carried_licence_text()));
  EXPECT_EQ(box.owner, port.main);
}

TEST_F(SettingsWindowTest, ReminderBoxStartsAsStoredAndWritesEachToggle) {
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "stored hidden" : "stored shown");
    initial.install_hidden = hidden;
    open(true);
    HWND box = control(kDontRemind);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), hidden ? BST_CHECKED : BST_UNCHECKED);
    for (const bool expected : {!hidden, hidden}) {
      SendMessageW(box, BM_CLICK, 0, 0);  // toggles itself, then tells the window
      pump(100ms, settings());
      EXPECT_EQ(platform.stored().install_hidden, expected);
    }
    restart();
  }
}

// This program carries the sender's manifest: the page's controls are Common Controls 6's, as
// in the program, and not the classic ones of user32.
TEST_F(SettingsWindowTest, ControlsAreCommonControlsSix) {
  open(false);
  HMODULE common_controls = GetModuleHandleW(L"comctl32.dll");
  ASSERT_NE(common_controls, nullptr);
  wchar_t path[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameW(common_controls, path, MAX_PATH), 0u);
  // The version 6 assembly's folder; Wine's library reports version 5 from DllGetVersion there.
  EXPECT_NE(std::wstring(path).find(L"common-controls_6595b64144ccf1df_6."), std::wstring::npos)
      << win::utf8_from_wide(path, MAX_PATH);
  for (const int id : {kAddressEdit, kSettingsLanguageBox, kSaveAndConnect}) {
    SCOPED_TRACE(id);
    MEMORY_BASIC_INFORMATION procedure{};
    ASSERT_NE(VirtualQuery(reinterpret_cast<void*>(GetWindowLongPtrW(control(id), GWLP_WNDPROC)), &procedure,
                           sizeof procedure),
              0u);
    EXPECT_EQ(procedure.AllocationBase, common_controls) << "the control's procedure is not comctl32 6's";
  }
}

TEST_F(SettingsWindowTest, InstallPageDisablesTheMainWindowUntilLater) {
  initial.install_seen = false;
  open(true);
  EXPECT_FALSE(IsWindowEnabled(port.main));
  EXPECT_TRUE(platform.stored().install_seen);
  click(kLater);
  pump(200ms);
  EXPECT_EQ(settings(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(port.main));
  EXPECT_FALSE(state().install_page);

  // Settings opens again afterwards, on the settings page.
  open(false);
  EXPECT_EQ(window_text(settings()), "Zelvane settings and pairing");
}

// The window can be closed while one of the two window procedures is inside a handler (a box
// owned by the main window leaves it usable): its end must be recorded all the same.
TEST_F(SettingsWindowTest, ClosingWhileAHandlerWaitsInABoxIsRecorded) {
  // A refused address: its box, owned by the main window, is up inside the settings window's
  // own handler when the window is closed.
  open(false);
  SetWindowTextW(control(kAddressEdit), L"8.8.8.8:9014");
  HWND first = settings();
  BoxWatcher watcher(IDOK, [first](const SeenBox&) {
    PostMessageW(first, WM_CLOSE, 0, 0);
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (IsWindow(first) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  });
  click(kSaveAndConnect);
  watcher.box();
  pump(200ms);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(settings(), nullptr);
  EXPECT_TRUE(host().settings().controls.empty());
  open_settings_window(state());
  pump(300ms, settings());
  ASSERT_NE(settings(), nullptr) << "Settings must open again";
  EXPECT_NE(settings(), first);
  restart();

  // The install page closed while the main window's handler is busy (a failed session's box,
  // say): the main window gets its input back.
  initial.install_seen = false;
  open(true);
  ASSERT_FALSE(IsWindowEnabled(port.main));
  host().set_in_use(true);
  SendMessageW(settings(), WM_CLOSE, 0, 0);
  host().set_in_use(false);
  EXPECT_EQ(settings(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(port.main));
  EXPECT_FALSE(state().install_page);
}

// A box's loop inside a handler dispatches the paints that earlier changes left waiting; the
// busy procedure only lets them validate the window (erased, not drawn) and draws no button.
// Once the handler returns they are made, and the page and its buttons read again.
TEST_F(SettingsWindowTest, ChangesWaitingWhenABoxOpensArePaintedAfterIt) {
  if (!desktop_available()) GTEST_SKIP() << "needs tests/e2e/wine_prefix_run.py";
  open(false);
  ASSERT_FALSE(paint_pending(settings()));
  RedrawWindow(settings(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  BoxWatcher watcher(IDCANCEL);
  click(kForgetTrusted);  // its box is owned by the settings window
  ASSERT_TRUE(watcher.box().box != nullptr);
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (paint_pending(settings()) && std::chrono::steady_clock::now() < end) pump(20ms, settings());
  ASSERT_FALSE(paint_pending(settings()));
  // Away from the middle, where the box stood: what it covered is painted again in any case.
  EXPECT_EQ(unread(shot("after-box"), "eng", {"Language", "Website & client downloads"}), "");
}

// "Privacy & support" and "Website & client downloads", and device names from the network, are
// drawn as they are: an ampersand is text, not the mark of an underlined access key.
TEST(ButtonText, AmpersandIsDrawnAsItself) {
  constexpr int kWidth = 320, kHeight = 40;
  auto pixels_of = [&](const std::function<void(HDC)>& draw) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    draw(dc);
    GdiFlush();
    std::vector<std::uint32_t> out(static_cast<const std::uint32_t*>(bits),
                                   static_cast<const std::uint32_t*>(bits) + kWidth * kHeight);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return out;
  };
  const std::string text = "Privacy & support";
  const paint::Text op{text, {0, 0, kWidth, kHeight}, 16, false, paint::colour::kAccent, true, false};
  auto with_format = [&](UINT extra) {
    return pixels_of([&](HDC dc) {
      HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
      HGDIOBJ old = SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(36, 99, 255));
      RECT r{0, 0, kWidth, kHeight};
      const std::wstring w = wide(text);
      DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &r,
                DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_CENTER | extra);
      SelectObject(dc, old);
      DeleteObject(font);
    });
  };
  const auto drawn = pixels_of([&](HDC dc) { paint::draw_text(dc, op); });
  ASSERT_NE(with_format(DT_NOPREFIX), with_format(0)) << "the two forms must look different here";
  EXPECT_EQ(drawn, with_format(DT_NOPREFIX));
}

}  // namespace
}  // namespace zelvane::ui

// The real main window, run in this process on a UI thread of its own and driven from the test
// thread with SendMessage/PostMessage; what it shows is read back from screenshots. Discovery
// and sessions are fakes: nothing here sends mDNS or connects anywhere.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "discovery/fake_engine.h"
#include "session/events.h"
#include "win/common/linux_desktop.h"
#include "win/common/win_error.h"
#include "win/paint/items.h"
#include "win/paint/main_layout.h"
#include "win/shell/run_gui.h"
#include "win/shell/shell.h"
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
      p.start_session = [this](ui::SessionStart start) -> Result<std::thread> {
        {
          std::lock_guard lock(mutex_);
          started_.push_back(start.device_id);
        }
        ++running_sessions_;
        return std::thread([this, start = std::move(start)]() mutable {
          if (start.device_id.starts_with("fail")) {
            FailureReport report{"连接未完成。", "The connection could not finish.", "D3D11 video device: (0x80004002)",
                                 false};
            start.ui.send(TaggedEvent{start.device_id, start.number, event::Failed{report}});
          } else {
            while (!start.cancel->load()) Sleep(20);
          }
          --running_sessions_;
        });
      };
    };
    thread_ = std::thread([this, hooks] { result_.set_value(run_gui(hooks)); });
    done_ = result_.get_future();
  }

  ~Gui() {
    if (thread_.joinable()) {
      if (HWND w = window()) {
        PostMessageW(w, ui::kMsgDestroyMain, 0, 0);
      } else if (ui_thread_ != 0) {
        // A loop whose window went without its quit message would run on forever.
        PostThreadMessageW(ui_thread_, WM_QUIT, 0, 0);
      }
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
    if (w != nullptr) ui_thread_ = GetWindowThreadProcessId(w, nullptr);
    return w;
  }

  HWND control(int id) { return GetDlgItem(window(), id); }

  // The settings page opened with the Settings button, once all its controls exist; or null.
  HWND open_settings() {
    SendMessageW(window(), WM_COMMAND, 106, 0);
    HWND settings = nullptr;
    wait_until([&] {
      settings = FindWindowW(L"DravilenSettings", nullptr);
      return settings != nullptr && GetDlgItem(settings, 208) != nullptr;
    });
    return settings != nullptr && GetDlgItem(settings, 208) != nullptr ? settings : nullptr;
  }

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

  // The device ids of the sessions started, in order; how many session threads still run.
  std::vector<std::string> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int running_sessions() const { return running_sessions_.load(); }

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
  std::vector<std::string> started_;
  std::atomic<int> running_sessions_{0};
  DWORD ui_thread_ = 0;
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

// A part of a screenshot as 8-bit RGB, read back through a raw file beside it.
struct Crop {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  std::array<unsigned char, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Result<Crop> crop_of(const std::string& shot, RECT r) {
  static std::atomic<int> counter{0};
  const std::string raw = shot.substr(0, shot.size() - 4) + "-crop" + std::to_string(++counter) + ".rgb";
  Crop crop{r.right - r.left, r.bottom - r.top, {}};
  const std::string geometry = std::to_string(crop.width) + "x" + std::to_string(crop.height) + "+" +
                               std::to_string(r.left) + "+" + std::to_string(r.top);
  auto run = zelvane::testing::run_linux("convert " + zelvane::testing::quoted(shot) + " -crop " + geometry +
                                         " +repage -depth 8 rgb:" + zelvane::testing::quoted(raw));
  if (!run) return std::unexpected(run.error());
  if (run->status != 0) return fail("convert failed: " + run->output);
  std::ifstream in("Z:" + raw, std::ios::binary);
  crop.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (crop.rgb.size() != static_cast<std::size_t>(crop.width) * static_cast<std::size_t>(crop.height) * 3) {
    return fail("short crop " + raw);
  }
  return crop;
}

// The smallest rectangle holding some pixels (inclusive edges).
struct Extent {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
  void add(int x, int y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  bool inside(const Extent& o) const { return left >= o.left && top >= o.top && right <= o.right && bottom <= o.bottom; }
};

std::ostream& operator<<(std::ostream& out, const Extent& e) {
  return out << "(" << e.left << "," << e.top << ")-(" << e.right << "," << e.bottom << ")";
}

RECT list_item_screen_rect(HWND list, int index) {
  RECT r{};
  SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
  MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// A card that is neither ticked nor focused, as a screenshot shows its item: a white margin all
// round, everything drawn inside the card's border, the tick box inside the card, the card at
// least `card_rows` high, and its name, details and state read from this item alone.
void expect_card_whole(const std::string& shot, RECT item, int card_rows, const std::string& name) {
  SCOPED_TRACE(name);
  auto crop = crop_of(shot, item);
  ASSERT_TRUE(crop) << crop.error().chain_text();
  constexpr std::array<unsigned char, 3> kWhite{255, 255, 255};
  constexpr std::array<unsigned char, 3> kCardBorder{226, 230, 237};
  constexpr std::array<unsigned char, 3> kBoxBorder{151, 163, 183};
  Extent card, box, drawn;
  for (int y = 0; y < crop->height; ++y) {
    for (int x = 0; x < crop->width; ++x) {
      const auto c = crop->at(x, y);
      if (c == kWhite) continue;
      drawn.add(x, y);
      if (c == kCardBorder) card.add(x, y);
      if (c == kBoxBorder) box.add(x, y);
    }
  }
  ASSERT_FALSE(card.empty()) << "no card border";
  EXPECT_GT(card.left, 0);
  EXPECT_GT(card.top, 0);
  EXPECT_LT(card.right, crop->width - 1);
  EXPECT_LT(card.bottom, crop->height - 1);
  EXPECT_TRUE(drawn.inside(card)) << "drawn " << drawn << " outside the card " << card;
  ASSERT_FALSE(box.empty()) << "no tick box";
  EXPECT_TRUE(box.top > card.top && box.bottom < card.bottom) << "tick box " << box << " in the card " << card;
  EXPECT_GE(card.bottom - card.top + 1, card_rows) << card;
  const std::string read = squeezed(ocr_rect(shot, item, "eng"));
  EXPECT_NE(read.find(squeezed(name)), std::string::npos) << read;
  EXPECT_NE(read.find("wifiextendbalanced"), std::string::npos) << read;
  EXPECT_NE(read.find("notconnected"), std::string::npos) << read;
}

// The two cards of the list at the state's DPI: the item height the list gives, one item after
// the other, and each card whole inside its own item.
void expect_cards_whole(HWND window, HWND list, UINT dpi, const std::string& name) {
  SCOPED_TRACE(name);
  // A list box refuses item heights above 255 pixels.
  const int height = std::min(paint::dip(88, dpi), 255);
  EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0), height);
  ASSERT_TRUE(painted(window));
  const auto shot = screenshot(name);
  ASSERT_TRUE(shot) << shot.error().chain_text();
  const RECT first = list_item_screen_rect(list, 0);
  const RECT second = list_item_screen_rect(list, 1);
  EXPECT_EQ(first.bottom - first.top, height);
  EXPECT_EQ(second.top, first.bottom);
  // A card is 78 of its item's 88 DIP, at the window's DPI as far as the list's limit allows.
  const int card_rows = paint::dip(78, std::min<UINT>(dpi, 279)) - 2;
  expect_card_whole(*shot, first, card_rows, "Kitchen iPad");
  expect_card_whole(*shot, second, card_rows, "Studio iPad");
}

UINT expected_dpi() {
  wchar_t text[16] = {};
  GetEnvironmentVariableW(L"ZELVANE_EXPECT_DPI", text, 16);
  return text[0] == L'\0' ? 0 : static_cast<UINT>(_wtoi(text));
}

// The window's DPI, which must be the one the run was started for.
UINT checked_dpi(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  if (const UINT expected = expected_dpi(); expected != 0) {
    EXPECT_EQ(dpi, expected);
  }
  return dpi;
}

std::vector<DeviceRecord> two_receivers() {
  return {receiver("kitchen-1", "Kitchen iPad", "192.168.1.10:9014"),
          receiver("studio-1", "Studio iPad", "192.168.1.11:9014")};
}

// WM_DPICHANGED as Windows sends it when the window moves to a monitor of another DPI, with the
// window's first size at that DPI as the suggested rectangle.
RECT change_dpi(HWND window, UINT dpi) {
  RECT suggested{0, 0, paint::dip(1120, dpi), paint::dip(720, dpi)};
  AdjustWindowRectExForDpi(&suggested, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  OffsetRect(&suggested, -suggested.left, -suggested.top);
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  return suggested;
}

// Whether the notification-area icon of the main window exists: the shell modifies only an
// icon it has.
bool tray_icon_exists(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 1;
  data.uFlags = NIF_TIP;
  lstrcpyW(data.szTip, L"Zelvane");
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// Counts the WM_SETTEXT messages that reach some windows, whichever thread sends them.
class SetTextCounter {
 public:
  explicit SetTextCounter(std::vector<HWND> windows) {
    // Held until every old procedure is known: the UI thread may call the new one at once.
    std::lock_guard lock(mutex_);
    counter_ = this;
    for (HWND w : windows) {
      counts_[w] = 0;
      procs_[w] = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SetTextCounter::proc)));
    }
  }
  ~SetTextCounter() {
    std::lock_guard lock(mutex_);
    for (auto& [w, old] : procs_) SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
  }
  int count(HWND w) {
    std::lock_guard lock(mutex_);
    return counts_[w];
  }

 private:
  static LRESULT CALLBACK proc(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
    SetTextCounter& self = *counter_;
    WNDPROC old = nullptr;
    {
      std::lock_guard lock(self.mutex_);
      if (message == WM_SETTEXT) ++self.counts_[w];
      old = self.procs_[w];
    }
    return CallWindowProcW(old, w, message, wparam, lparam);
  }
  static inline SetTextCounter* counter_ = nullptr;
  std::mutex mutex_;
  std::map<HWND, int> counts_;
  std::map<HWND, WNDPROC> procs_;
};

// Sees every message of one window on its own thread, before the window's procedure does. Made
// before the Gui whose window it watches, so that it outlives that window and no message is in
// its procedure when it goes.
class MessageSpy {
 public:
  using Hook = std::function<void(UINT message, WPARAM wparam, LPARAM lparam)>;
  void watch(HWND window, Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
    SetPropW(window, kProp, this);
    old_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&proc)));
  }

 private:
  static constexpr const wchar_t* kProp = L"ZelvaneTestSpy";
  static LRESULT CALLBACK proc(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = static_cast<MessageSpy*>(GetPropW(w, kProp));
    WNDPROC old = nullptr;
    {
      std::lock_guard lock(self->mutex_);
      self->hook_(message, wparam, lparam);
      old = self->old_;
    }
    const LRESULT result = CallWindowProcW(old, w, message, wparam, lparam);
    if (message == WM_NCDESTROY) RemovePropW(w, kProp);
    return result;
  }
  std::mutex mutex_;
  Hook hook_;
  WNDPROC old_ = nullptr;
};

// Forty receivers, "Receiver 00" to "Receiver 39": far more cards than the list shows.
std::vector<DeviceRecord> forty_receivers() {
  std::vector<DeviceRecord> records;
  for (int i = 0; i < 40; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    records.push_back(receiver("r" + n, "Receiver " + n, "192.168.1." + std::to_string(100 + i) + ":9014"));
  }
  return records;
}

int top_index(HWND list) { return static_cast<int>(SendMessageW(list, LB_GETTOPINDEX, 0, 0)); }
int ticked_count(HWND list) { return static_cast<int>(SendMessageW(list, LB_GETSELCOUNT, 0, 0)); }

// A press and release of the left button at a point of the list's client area, as the mouse
// gives them; the second press of a double-click comes as WM_LBUTTONDBLCLK.
void click_list(HWND list, POINT at, bool second_of_double = false) {
  const LPARAM where = MAKELPARAM(at.x, at.y);
  PostMessageW(list, second_of_double ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, where);
  PostMessageW(list, WM_LBUTTONUP, 0, where);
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
  EXPECT_TRUE(wait_until([&] { return IsWindowVisible(box) && !paint_pending(box); }));
  screenshot("control-failure");
  wchar_t caption[64] = {};
  GetWindowTextW(box, caption, 64);
  EXPECT_STREQ(caption, chinese_system() ? L"泽韵台" : L"Zelvane");
  // The box says why: the failed creation's own message, without causes.
  std::vector<std::string> texts;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[32] = {};
    GetClassNameW(child, name, 32);
    if (lstrcmpiW(name, L"Static") == 0 && GetWindowTextLengthW(child) > 0) texts.push_back(window_text(child));
  }
  const std::string expected = hresult_message(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_NE(expected.find("(0x80070008)"), std::string::npos) << expected;
  EXPECT_EQ(texts, std::vector<std::string>{expected});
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

TEST(MainWindow, CardsWholeInTheirItems) {
  if (chinese_system()) GTEST_SKIP() << "read in English";
  Gui gui(seen_preferences());
  HWND w = gui.listing(two_receivers());
  ASSERT_NE(w, nullptr);
  const UINT dpi = checked_dpi(w);
  HWND list = gui.control(100);
  expect_cards_whole(w, list, dpi, "cards-" + std::to_string(dpi));

  // Moved to a monitor of another DPI and back: the list's items follow.
  if (dpi == 96 || dpi == 144) {
    const UINT other = dpi == 96 ? 144 : 96;
    change_dpi(w, other);
    expect_cards_whole(w, list, other, "cards-" + std::to_string(dpi) + "-to-" + std::to_string(other));
    change_dpi(w, dpi);
    expect_cards_whole(w, list, dpi, "cards-" + std::to_string(dpi) + "-back");
  }
}

TEST(MainWindow, DestroyedWhileABoxIsOpenEnds) {
  MessageSpy spy;
  Gui gui(seen_preferences());
  HWND w = gui.listing({receiver("kitchen-1", "Kitchen iPad", "192.168.1.10:9014")});
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(wait_until([&] { return tray_icon_exists(w); }));
  // Wine's shell drops the icon of a window that no longer exists by itself, so whether the icon
  // is gone afterwards shows nothing of ours. At WM_NCDESTROY, the last message, the window still
  // exists: its icon is gone by then only when the program removed it.
  std::atomic<int> icon_at_the_end{-1};
  spy.watch(w, [&](UINT message, WPARAM, LPARAM) {
    if (message == WM_NCDESTROY) icon_at_the_end = tray_icon_exists(w) ? 1 : 0;
  });
  SendMessageW(w, ui::kMsgListClick, 0, 1);
  SendMessageW(w, WM_COMMAND, 101, 0);
  ASSERT_TRUE(wait_until([&] { return gui.running_sessions() == 1; }));
  // The help box runs its loop inside the command's handler; the window is destroyed under it.
  PostMessageW(w, WM_COMMAND, 108, 0);
  HWND box = nullptr;
  ASSERT_TRUE(wait_until([&] { return (box = FindWindowW(L"#32770", nullptr)) != nullptr; }));
  PostMessageW(w, ui::kMsgDestroyMain, 0, 0);
  const auto result = gui.finished(15000);
  ASSERT_TRUE(result.has_value()) << "the program lives on without its window";
  EXPECT_TRUE(result->has_value()) << "an ordinary end: exit status 0";
  EXPECT_EQ(gui.running_sessions(), 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(icon_at_the_end.load(), 0) << "the icon was not removed while the window still existed";
  EXPECT_FALSE(tray_icon_exists(w));
}

TEST(MainWindow, ListHoldsStillWhenAReceiverArrives) {
  Gui gui(seen_preferences());
  std::vector<DeviceRecord> records = forty_receivers();
  HWND w = gui.listing(records);
  ASSERT_NE(w, nullptr);
  HWND list = gui.control(100);
  // Two cards ticked, near the top and in the middle; then scrolled to the bottom.
  SendMessageW(w, ui::kMsgListClick, 1, 1);
  SendMessageW(w, ui::kMsgListClick, 20, 1);
  SendMessageW(list, LB_SETTOPINDEX, 39, 0);
  const int bottom = top_index(list);
  ASSERT_GT(bottom, 20);

  records.push_back(receiver("r40", "Receiver 40", "192.168.1.140:9014"));
  gui.add_receivers(records);
  ASSERT_TRUE(wait_until([&] { return SendMessageW(list, LB_GETCOUNT, 0, 0) == 41; }));
  EXPECT_EQ(top_index(list), bottom) << "the refill moved the view";
  EXPECT_EQ(ticked_count(list), 2);
  ASSERT_TRUE(painted(w));
  screenshot("list-after-arrival");

  // One that sorts first, and one that goes: still where it was.
  records.insert(records.begin(), receiver("a0", "Aardvark", "192.168.1.99:9014"));
  records.pop_back();
  records.pop_back();
  gui.add_receivers(records);
  ASSERT_TRUE(wait_until([&] { return SendMessageW(list, LB_GETCOUNT, 0, 0) == 40; }));
  EXPECT_EQ(top_index(list), bottom);
}

TEST(MainWindow, DoubleClickOnAHalfVisibleTickLeavesItAsItWas) {
  MessageSpy spy;
  Gui gui(seen_preferences());
  HWND w = gui.listing(forty_receivers());
  ASSERT_NE(w, nullptr);
  std::atomic<int> list_double_clicks{0};
  spy.watch(w, [&](UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_COMMAND && LOWORD(wparam) == 100 && HIWORD(wparam) == LBN_DBLCLK) ++list_double_clicks;
  });
  HWND list = gui.control(100);
  const UINT dpi = GetDpiForWindow(w);
  RECT client{};
  GetClientRect(list, &client);
  // The first card that the list's bottom edge cuts, and the middle of its tick box.
  int half = 0;
  RECT item{};
  for (;; ++half) {
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(half), reinterpret_cast<LPARAM>(&item));
    if (item.bottom > client.bottom) break;
  }
  const POINT tick_box{item.left + paint::dip(2 + 30, dpi), item.top + paint::dip(5 + 38, dpi)};
  ASSERT_LT(tick_box.y, client.bottom) << "the tick box is out of sight";
  ASSERT_EQ(top_index(list), 0);
  ASSERT_TRUE(painted(w));
  screenshot("half-visible-card");

  click_list(list, tick_box);
  ASSERT_TRUE(wait_until([&] { return SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(half), 0) > 0; }));
  EXPECT_EQ(top_index(list), 0) << "the tick scrolled the list";
  click_list(list, tick_box, true);
  EXPECT_TRUE(wait_until([&] { return ticked_count(list) != 1; }));
  EXPECT_EQ(ticked_count(list), 0) << "the second click ticked another card";
  EXPECT_EQ(SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(half), 0), 0);
  EXPECT_EQ(top_index(list), 0);
  // The second press went to the card click, not to the list box's own click handling (which on
  // Windows would toggle the item and keep the mouse captured).
  EXPECT_EQ(list_double_clicks.load(), 0);
  ASSERT_TRUE(painted(w));
  screenshot("after-double-click");
}

// Where a click on a card ticks it: only over the tick column as the card is drawn, which at the
// highest DPIs is narrower than 56 DIP at the window's DPI.
TEST(MainWindow, TickColumnWhereTheTickBoxIsDrawn) {
  Gui gui(seen_preferences());
  HWND w = gui.listing(two_receivers());
  ASSERT_NE(w, nullptr);
  const UINT dpi = checked_dpi(w);
  HWND list = gui.control(100);
  const auto height = static_cast<std::int32_t>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  const UINT drawn = paint::card_dpi(dpi, height);
  RECT item{};
  SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
  const int y = (item.top + item.bottom) / 2;
  // The first pixel of the name: a click there focuses the card.
  click_list(list, {item.left + paint::dip(2, drawn) + paint::dip(62, drawn), y});
  ASSERT_TRUE(wait_until([&] { return IsWindowEnabled(gui.control(104)) != FALSE; })) << "no focus";
  EXPECT_EQ(ticked_count(list), 0) << "a click on the name ticked the card at " << dpi << " DPI";
  // The last pixel of the tick column ticks it.
  click_list(list, {item.left + paint::dip(56, drawn) - 1, y});
  EXPECT_TRUE(wait_until([&] { return ticked_count(list) == 1; })) << dpi << " DPI";
}

TEST(MainWindow, LanguageChosenUnderABoxIsPutBack) {
  if (chinese_system()) GTEST_SKIP() << "read in English";
  Gui gui(seen_preferences());
  HWND w = gui.ready();
  ASSERT_NE(w, nullptr);
  HWND settings = gui.open_settings();
  ASSERT_NE(settings, nullptr);
  HWND language = GetDlgItem(settings, 204);
  ASSERT_EQ(SendMessageW(language, CB_GETCURSEL, 0, 0), 0);  // follow the system: English here
  const std::string before = gui.preferences_file();

  // The help box runs inside the main window's handler; the settings window stays usable.
  PostMessageW(w, WM_COMMAND, 108, 0);
  HWND box = nullptr;
  ASSERT_TRUE(wait_until([&] { return (box = FindWindowW(L"#32770", L"Zelvane")) != nullptr && IsWindowVisible(box); }));
  // 简体中文 chosen in the settings window's box, as the box does it: its selection, then its
  // notification to the window.
  SendMessageW(language, CB_SETCURSEL, 1, 0);
  SendMessageW(settings, WM_COMMAND, MAKEWPARAM(204, CBN_SELCHANGE), reinterpret_cast<LPARAM>(language));
  EXPECT_EQ(SendMessageW(language, CB_GETCURSEL, 0, 0), 0) << "the box shows a language that is not in force";
  // The main window's own box the same way.
  HWND main_language = gui.control(115);
  SendMessageW(main_language, CB_SETCURSEL, 1, 0);
  SendMessageW(w, WM_COMMAND, MAKEWPARAM(115, CBN_SELCHANGE), reinterpret_cast<LPARAM>(main_language));
  EXPECT_EQ(SendMessageW(main_language, CB_GETCURSEL, 0, 0), 0) << "the main window's box";
  SendMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(wait_until([&] { return !IsWindow(box); }));
  ASSERT_TRUE(painted(settings));
  screenshot("language-dropped-under-a-box");
  EXPECT_EQ(SendMessageW(language, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(gui.preferences_file(), before);
  wchar_t title[64] = {};
  GetWindowTextW(w, title, 64);
  EXPECT_STREQ(title, L"Zelvane");

  // Without a box the same choice takes effect.
  SendMessageW(language, CB_SETCURSEL, 1, 0);
  SendMessageW(settings, WM_COMMAND, MAKEWPARAM(204, CBN_SELCHANGE), reinterpret_cast<LPARAM>(language));
  EXPECT_EQ(SendMessageW(language, CB_GETCURSEL, 0, 0), 1);
  GetWindowTextW(w, title, 64);
  EXPECT_STREQ(title, L"泽韵台");
}

TEST(MainWindow, FirstRectangleInsideTheWorkArea) {
  Gui gui(seen_preferences());
  HWND w = gui.ready();
  ASSERT_NE(w, nullptr);
  const UINT dpi = checked_dpi(w);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT work = monitor.rcWork;
  RECT outer{};
  GetWindowRect(w, &outer);
  SCOPED_TRACE(::testing::Message() << dpi << " DPI, work area " << work.right - work.left << " x "
                                    << work.bottom - work.top << ", window (" << outer.left << "," << outer.top
                                    << ")-(" << outer.right << "," << outer.bottom << ")");
  EXPECT_GE(outer.left, work.left);
  EXPECT_GE(outer.top, work.top);
  EXPECT_LE(outer.right, work.right);
  EXPECT_LE(outer.bottom, work.bottom);
  // The first size in each direction where it fits, else all the work area gives.
  const paint::Point full = main_window_outer_size(paint::main_initial_client_size(dpi), dpi);
  EXPECT_EQ(outer.right - outer.left, std::min<LONG>(full.x, work.right - work.left));
  EXPECT_EQ(outer.bottom - outer.top, std::min<LONG>(full.y, work.bottom - work.top));
  ASSERT_TRUE(painted(w));
  screenshot("first-rectangle-" + std::to_string(dpi) + "-" + std::to_string(work.bottom - work.top));
}

TEST(MainWindow, UnchangedTextsAreNotSetAgain) {
  Gui gui(seen_preferences());
  HWND w = gui.listing({receiver("kitchen-1", "Kitchen iPad", "192.168.1.10:9014")});
  ASSERT_NE(w, nullptr);
  HWND connect = gui.control(101);
  HWND disconnect = gui.control(113);
  HWND summary = gui.control(111);
  SetTextCounter counter({connect, disconnect, summary});
  // Every tick re-texts these three; none of their texts changes.
  Sleep(1000);
  EXPECT_EQ(counter.count(connect), 0);
  EXPECT_EQ(counter.count(disconnect), 0);
  EXPECT_EQ(counter.count(summary), 0);
  // Ticking a card changes the count of the connect button and the summary, once.
  const std::string before = window_text(connect);
  SendMessageW(w, ui::kMsgListClick, 0, 1);
  Sleep(1000);
  EXPECT_NE(window_text(connect), before);
  EXPECT_EQ(counter.count(connect), 1);
  EXPECT_EQ(counter.count(summary), 1);
  EXPECT_EQ(counter.count(disconnect), 0);
}

TEST(MainWindow, BoxesAndListReachTheCore) {
  if (chinese_system()) GTEST_SKIP() << "read in English";
  Gui gui(seen_preferences());
  HWND w = gui.listing({receiver("kitchen-1", "Kitchen iPad", "192.168.1.10:9014"),
                        receiver("studio-1", "Studio iPad", "192.168.1.11:9014")});
  ASSERT_NE(w, nullptr);
  const auto notify = [&](int id, WORD code) {
    SendMessageW(w, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(gui.control(id)));
  };

  // The list: the second card selected with its caret, as a key press in the list leaves it.
  HWND list = gui.control(100);
  EXPECT_FALSE(IsWindowEnabled(gui.control(104)));
  SendMessageW(list, LB_SETSEL, TRUE, 1);
  SendMessageW(list, LB_SETCARETINDEX, 1, FALSE);
  notify(100, LBN_SELCHANGE);
  EXPECT_NE(window_text(gui.control(101)).find("(1)"), std::string::npos) << window_text(gui.control(101));
  EXPECT_TRUE(IsWindowEnabled(gui.control(104)));  // the panel is the focused device's

  // The quality box: Smooth for the focused device, kept in its options.
  HWND quality = gui.control(104);
  SendMessageW(quality, CB_SETCURSEL, 0, 0);
  notify(104, CBN_SELCHANGE);
  const auto saved = read_preferences(gui.preferences_file());
  ASSERT_TRUE(saved) << gui.preferences_file();
  ASSERT_TRUE(saved->device_options.contains("studio-1")) << gui.preferences_file();
  EXPECT_EQ(saved->device_options.at("studio-1").quality, 30);
  EXPECT_FALSE(saved->device_options.contains("kitchen-1"));

  // The language box: Simplified Chinese, saved and shown at once.
  HWND language = gui.control(115);
  SendMessageW(language, CB_SETCURSEL, 1, 0);
  notify(115, CBN_SELCHANGE);
  const auto chosen = read_preferences(gui.preferences_file());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->language, "zh");
  wchar_t title[64] = {};
  GetWindowTextW(w, title, 64);
  EXPECT_STREQ(title, L"泽韵台");
  EXPECT_EQ(window_text(gui.control(113)).rfind("断开", 0), 0u) << window_text(gui.control(113));
}

TEST(MainWindow, NotSmallerThanItsMinimumAtTheDpi) {
  Gui gui(seen_preferences());
  HWND w = gui.ready();
  ASSERT_NE(w, nullptr);
  const UINT dpi = GetDpiForWindow(w);
  const auto shrink = [&] {
    SetWindowPos(w, nullptr, 0, 0, 200, 150, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    RECT outer{};
    GetWindowRect(w, &outer);
    return std::pair{outer.right - outer.left, outer.bottom - outer.top};
  };
  const auto smallest = [](UINT at) {
    RECT r{0, 0, paint::dip(960, at), paint::dip(600, at)};
    AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, at);
    return std::pair{r.right - r.left, r.bottom - r.top};
  };
  EXPECT_EQ(shrink(), smallest(dpi));
  RECT client{};
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, paint::dip(960, dpi));
  EXPECT_EQ(client.bottom, paint::dip(600, dpi));
  // At another DPI the same 960 x 600 DIP. (Wine keeps drawing the frame at the screen's DPI,
  // so only the outer size is compared.)
  const UINT other = dpi == 96 ? 144 : 96;
  change_dpi(w, other);
  EXPECT_EQ(shrink(), smallest(other));
}

TEST(MainWindow, TaskbarCreatedAddsTheIconAgain) {
  Gui gui(seen_preferences());
  HWND w = gui.ready();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(wait_until([&] { return tray_icon_exists(w); }));
  SendMessageW(w, WM_CLOSE, 0, 0);  // hidden to the notification area
  ASSERT_FALSE(IsWindowVisible(w));
  // The shell lost its icons, as when it restarts, and says so to every top-level window.
  NOTIFYICONDATAW gone{};
  gone.cbSize = sizeof gone;
  gone.hWnd = w;
  gone.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone));
  ASSERT_FALSE(tray_icon_exists(w));
  PostMessageW(w, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(wait_until([&] { return tray_icon_exists(w); }));
  // The icon is back, so the window stays hidden.
  Sleep(300);
  EXPECT_FALSE(IsWindowVisible(w));
}

TEST(MainWindow, TypedAddressWithWideSpacesConnects) {
  Gui gui(seen_preferences());
  ASSERT_NE(gui.ready(), nullptr);
  HWND settings = gui.open_settings();
  ASSERT_NE(settings, nullptr);
  // A full-width space as a Chinese input method types it, a no-break space as pasted.
  SetWindowTextW(GetDlgItem(settings, 201), L"\u3000192.168.1.10:9014\u00A0");
  SendMessageW(settings, WM_COMMAND, 203, 0);
  EXPECT_EQ(gui.started(), std::vector<std::string>{"manual:192.168.1.10:9014"});
  EXPECT_TRUE(wait_until([] { return FindWindowW(L"DravilenSettings", nullptr) == nullptr; }));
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

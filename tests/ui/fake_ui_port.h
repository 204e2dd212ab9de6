// A UiPort that keeps the windows' state in plain fields and records every call that changes
// something, and the AppState fixture the application tests share: FakeEngine discovery, a
// fake clock, preferences saved into a temporary folder, and session threads that only record
// how they were started (a test plays their events through the UI channel).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "discovery/fake_engine.h"
#include "text/utf16.h"
#include "win/ui/app_core.h"
#include "win/ui/app_state.h"
#include "win/ui/preferences.h"
#include "win/ui/ui_port.h"

namespace zelvane::ui::testing {

class FakeUiPort : public UiPort {
 public:
  using Key = std::pair<Window, int>;

  // ---- what the windows hold ----
  std::set<Key> controls;  // the controls that exist; by default every id of both windows
  std::map<Key, std::string> texts;
  std::map<Key, bool> enabled;
  std::map<Key, bool> visible;
  std::map<Key, int> combo;
  std::map<Key, bool> checked;
  std::vector<ListItem> list;
  std::set<int> list_selection;
  int caret = -1;
  // The list scrolls as a list box does: to the top when it is refilled, and an item that is
  // selected or given the caret fully into view, with this many cards shown whole.
  int top_index = 0;
  int whole_rows = 3;
  bool main_visible = true;
  bool main_enabled = true;
  bool settings_exists = false;
  bool settings_visible = false;
  // Stays set after use, so each further creation fails as well until the test clears it.
  std::optional<std::string> create_settings_error;  // the next creations fail with it
  bool tray_exists = false;
  bool tray_add_fails = false;
  std::deque<bool> confirm_answers;  // popped per confirm_box; empty: Cancel
  // Returned for each menu shown, not used up; empty means that the menu was closed without a
  // choice.
  std::optional<int> menu_choice;

  // ---- what was done ----
  struct Box {
    std::string text;
    std::string caption;
    // True for confirm_box, false for info_box, which share this list so that their order is kept.
    bool question = false;
    Window owner = Window::main;
  };
  std::vector<Box> boxes;
  std::vector<std::pair<Key, std::string>> text_sets;  // only the real changes
  std::vector<std::vector<ListItem>> refills;
  std::vector<int> top_index_sets;  // LB_SETTOPINDEX, as asked
  std::vector<std::string> calls;  // window-level calls in order, e.g. "show main restore"
  std::vector<std::string> opened;  // shell_open targets
  std::vector<int> posted_commands;
  int settings_creations = 0;
  int settings_closes = 0;
  int destroy_main_posts = 0;
  int language_applications = 0;
  int main_invalidations = 0;
  int list_invalidations = 0;
  std::vector<std::u16string> tray_tips;  // of every NIM_ADD
  int tray_deletes = 0;
  std::vector<std::pair<std::u16string, std::u16string>> balloons;
  std::vector<std::vector<TrayMenuItem>> menus;
  std::function<void()> on_info_box;  // runs while a box is up

  bool control_exists(Window w, int id) override { return all_controls || controls.contains({w, id}); }
  void set_text_if_changed(Window w, int id, std::string_view text) override {
    auto& current = texts[{w, id}];
    if (current == text) return;
    current = std::string(text);
    text_sets.push_back({{w, id}, current});
  }
  std::string control_text(Window w, int id) override { return texts[{w, id}]; }
  void enable_control(Window w, int id, bool enable) override { enabled[{w, id}] = enable; }
  void show_control(Window w, int id, bool show) override {
    visible[{w, id}] = show;
    calls.push_back("show control " + std::to_string(id) + (show ? " show" : " hide"));
  }
  bool control_visible(Window w, int id) override {
    auto it = visible.find({w, id});
    return it != visible.end() && it->second;
  }
  int combo_selection(Window w, int id) override {
    auto it = combo.find({w, id});
    return it == combo.end() ? -1 : it->second;
  }
  void set_combo_selection(Window w, int id, int item) override { combo[{w, id}] = item; }
  bool is_checked(Window w, int id) override { return checked[{w, id}]; }
  void set_checked(Window w, int id, bool check) override { checked[{w, id}] = check; }

  void refill_device_list(const std::vector<ListItem>& items) override {
    list = items;
    refills.push_back(items);
    list_selection.clear();
    top_index = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].ticked) {
        list_selection.insert(static_cast<int>(i));
        caret = static_cast<int>(i);
        scroll_into_view(caret);
      }
    }
  }
  void list_set_selected(int index, bool selected) override {
    if (index == -1) {
      if (!selected) list_selection.clear();
      for (std::size_t i = 0; selected && i < list.size(); ++i) list_selection.insert(static_cast<int>(i));
      return;
    }
    if (selected) {
      list_selection.insert(index);
      caret = index;
      scroll_into_view(index);
    } else {
      list_selection.erase(index);
    }
  }
  void list_set_caret(int index) override {
    caret = index;
    scroll_into_view(index);
  }
  int list_top_index() override { return top_index; }
  void list_set_top_index(int index) override {
    top_index_sets.push_back(index);
    top_index = std::max(0, std::min(index, static_cast<int>(list.size()) - whole_rows));
  }
  void scroll_into_view(int index) {
    if (index < top_index) {
      top_index = index;
    } else if (index >= top_index + whole_rows) {
      top_index = index - whole_rows + 1;
    }
  }
  int list_caret() override { return caret; }
  bool list_item_selected(int index) override { return list_selection.contains(index); }

  void invalidate(Window w) override {
    // Repaints of the settings window are not counted.
    if (w == Window::main) ++main_invalidations;
  }
  void invalidate_device_list() override { ++list_invalidations; }

  void info_box(std::string_view text, std::string_view caption) override {
    // Stored before the hook runs, so the hook already finds this box in boxes.
    boxes.push_back({std::string(text), std::string(caption), false, Window::main});
    if (on_info_box) on_info_box();
  }
  bool confirm_box(Window owner, std::string_view text, std::string_view caption) override {
    boxes.push_back({std::string(text), std::string(caption), true, owner});
    // Without a prepared answer the question counts as declined, so a test has to opt in to each
    // confirmation.
    if (confirm_answers.empty()) return false;
    const bool ok = confirm_answers.front();
    confirm_answers.pop_front();
    return ok;
  }

  bool window_exists(Window w) override { return w == Window::main || settings_exists; }
  // The settings window must exist to be visible, whatever settings_visible holds; the main window
  // exists throughout.
  bool window_visible(Window w) override { return w == Window::main ? main_visible : settings_exists && settings_visible; }
  void show_window(Window w, ShowCommand command) override {
    const bool shown = command != ShowCommand::hide;
    (w == Window::main ? main_visible : settings_visible) = shown;
    // Indexed by the value of ShowCommand, so the names must stay in the order of its enumerators.
    static const char* const kNames[] = {"hide", "show", "restore"};
    calls.push_back(std::string("show ") + name(w) + " " + kNames[static_cast<int>(command)]);
  }
  void enable_window(Window w, bool enable) override {
    // Only the main window's state is kept; for the settings window the call is just recorded.
    if (w == Window::main) main_enabled = enable;
    calls.push_back(std::string(enable ? "enable " : "disable ") + name(w));
  }
  void set_foreground(Window w) override { calls.push_back(std::string("foreground ") + name(w)); }
  Status create_settings_window() override {
    // Counted before the error check, so failed attempts show up too. A failure leaves the
    // existence and visibility flags as they were.
    ++settings_creations;
    if (create_settings_error) return fail(*create_settings_error);
    settings_exists = true;
    settings_visible = true;
    return {};
  }
  // The request is only counted: settings_exists stays true until the test changes it, as a posted
  // message has no effect before it is handled.
  void post_close_settings() override { ++settings_closes; }
  void post_destroy_main() override { ++destroy_main_posts; }
  void post_command(int id) override { posted_commands.push_back(id); }
  void apply_language() override { ++language_applications; }

  bool tray_add(std::u16string_view tip) override {
    // Recorded before the outcome is known, so tray_tips.size() is the number of attempts, not of
    // icons.
    tray_tips.emplace_back(tip);
    if (tray_add_fails || tray_exists) return false;  // NIM_ADD of an existing icon fails too
    tray_exists = true;
    return true;
  }
  void tray_delete() override {
    ++tray_deletes;
    tray_exists = false;
  }
  void tray_balloon(std::u16string_view title, std::u16string_view text) override {
    balloons.emplace_back(title, text);
  }
  std::optional<int> tray_menu(const std::vector<TrayMenuItem>& items) override {
    // Copied per call, so a test can compare the menu before and after a change in the sessions.
    menus.push_back(items);
    return menu_choice;
  }
  void shell_open(std::string_view target) override { opened.emplace_back(target); }

  bool all_controls = true;

  std::vector<std::string> box_texts() const {
    std::vector<std::string> out;
    for (const Box& b : boxes) out.push_back(b.text);
    return out;
  }

 private:
  static const char* name(Window w) { return w == Window::main ? "main" : "settings"; }
};

// The platform half, with everything a test needs to steer or inspect.
struct FakePlatform {
  // Starts at the real time, since discovery handles are stamped with it.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  std::deque<std::optional<std::vector<std::string>>> snapshots;  // popped per snapshot; empty: none
  int snapshot_calls = 0;
  // Stays at the previous engine when a start fails.
  std::shared_ptr<zelvane::testing::FakeEngine> engine;  // of the latest discovery
  std::vector<std::shared_ptr<zelvane::testing::FakeEngine>> engines;
  // While set, each start of discovery fails with this text but is still counted in
  // discovery_starts.
  std::optional<std::string> discovery_error;
  int discovery_starts = 0;
  std::filesystem::path preferences_file;
  int saves = 0;
  bool protect_fails = false;
  bool unprotect_fails = false;
  std::optional<std::string> thread_error;
  LangId system = kLangIdEnglishUs;
  std::optional<std::filesystem::path> program;
  std::set<std::filesystem::path> existing_files;
  std::vector<SessionStart> starts;
  // Starts real session threads (session_thread_main) instead of recording only.
  bool real_sessions = false;

  // The functions capture this object and read its fields at each call, so a test can change the
  // clock or a failure flag while the AppState is running. The object must therefore stay in place
  // for as long as any AppState uses these ports.
  Platform ports() {
    Platform p;
    // Time stands still unless a test adds to now, which makes limits such as 1999 ms against 2000
    // ms exact.
    p.now = [this] { return now; };
    p.interface_snapshot = [this]() -> std::optional<std::vector<std::string>> {
      ++snapshot_calls;
      // Counted above even with an empty queue. An empty queue and a queued nullopt look the same
      // to the caller: a snapshot that failed.
      if (snapshots.empty()) return std::nullopt;
      auto s = snapshots.front();
      snapshots.pop_front();
      return s;
    };
    p.start_discovery = [this](const SharedReceivers& receivers) -> Result<DiscoveryHandle> {
      ++discovery_starts;
      if (discovery_error) return fail(*discovery_error);
      engine = std::make_shared<zelvane::testing::FakeEngine>();
      engines.push_back(engine);
      // The factory captures this copy, so it keeps its own engine when a later start replaces the
      // member.
      auto e = engine;
      // The real discovery code runs here with a fake engine and an empty list of subnets.
      auto handle = zelvane::start_discovery(
          receivers, [e]() -> Result<std::shared_ptr<mdns::Engine>> { return e; },
          [] { return std::vector<Ipv4Subnet>{}; });
      // The handle was stamped with the real clock, which has moved on since now was taken.
      // Without this the refresh interval would not start exactly at the fake time.
      if (handle) handle->last_refresh = now;  // on the fake clock
      return handle;
    };
    p.save_preferences = [this](const Preferences& preferences) {
      ++saves;
      // Goes through the real file code, so stored() checks the written format as well as the
      // values.
      return save_preferences_to(preferences_file, preferences, system_file_ops());
    };
    p.protect_credential = [this](std::string_view credential) -> Result<std::string> {
      if (protect_fails) return fail("CryptProtectData failed");
      // A visible, reversible mark in place of encryption: "s3cret" becomes "protected:s3cret",
      // and unprotecting cuts off the 10 characters of the prefix again.
      return "protected:" + std::string(credential);
    };
    p.unprotect_credential = [this](std::string_view stored) -> Result<std::string> {
      if (unprotect_fails || !stored.starts_with("protected:")) return fail("Invalid protected credential");
      return std::string(stored.substr(10));
    };
    p.start_session = [this](SessionStart start) -> Result<std::thread> {
      // A start that fails here is not added to starts.
      if (thread_error) return fail(*thread_error);
      // Copied first, since the real thread takes start by move below.
      starts.push_back(start);
      if (real_sessions) return start_session_thread(std::move(start));
      // A default std::thread has no thread behind it and is not joinable; the test sends the
      // session's events itself.
      return std::thread();
    };
    p.system_language = [this] { return system; };
    p.program_path = [this] { return program; };
    p.path_exists = [this](const std::filesystem::path& path) { return existing_files.contains(path); };
    return p;
  }

  // What is in preferences.json now (defaults when nothing was written).
  Preferences stored() const { return load_preferences_from(preferences_file); }
};

// The service name is derived from the name: "One" gives "One._dravilen-secure._tcp.local.". A
// different last_octet yields the same device at another address.
inline DeviceRecord receiver_record(std::string id, std::string name, std::uint8_t last_octet = 20) {
  return DeviceRecord{std::move(id), name, "Android", name + "._dravilen-secure._tcp.local.",
                      SocketAddress{IpAddress::v4(192, 168, 1, last_octet), 9014, 0}};
}

// Owns the fakes, the starting preferences and an AppState that is built late. Test bodies fill
// initial, ui and platform, then act through the helpers, which create the state on demand.
class AppFixture : public ::testing::Test {
 protected:
  AppFixture() {
    // The process id separates test programs running at the same time, and the counter separates
    // fixtures within one process.
    folder_ = std::filesystem::temp_directory_path() /
              ("zelvane-ui-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(folder_);
    // Just the outer folder has been created, so the first save also has to create this subfolder.
    platform.preferences_file = folder_ / "Dravilen" / "preferences.json";
    // The install reminder would open the settings window at the first tick of most tests; the
    // tests of the reminder clear this.
    initial.install_seen = true;
  }
  ~AppFixture() override {
    // The state goes first, while the window and platform objects it works with are still alive
    // and the folder is still there.
    state_.reset();
    std::error_code ec;
    // The error_code form does not throw on a failed removal, which matters in a destructor.
    std::filesystem::remove_all(folder_, ec);
  }

  // A new run for the next case of a table: fresh fakes, default preferences (install page seen),
  // no preferences file.
  void restart() {
    // The AppState uses ui and the ports bound to platform, so it must be gone before both are
    // overwritten.
    state_.reset();
    ui = FakeUiPort();
    // Saved because assigning a new FakePlatform clears the path.
    const std::filesystem::path file = platform.preferences_file;
    platform = FakePlatform();
    platform.preferences_file = file;
    std::error_code ec;
    // Otherwise stored() would return what the previous case wrote. A file that does not exist is
    // no error here.
    std::filesystem::remove(file, ec);
    initial = Preferences();
    initial.install_seen = true;
  }


  // Built on first use, so a test can set preferences and platform values first.
  AppState& state() {
    // From here on the state lives until restart() or the end of the test, so settings meant for
    // its start must be in initial by now.
    if (!state_) state_ = std::make_unique<AppState>(initial, ui, platform.ports());
    return *state_;
  }

  void discover(std::vector<DeviceRecord> records) {
    // The list is shared with discovery, which guards it with the same mutex.
    std::lock_guard lock(state().receivers->mutex);
    state().receivers->list = std::move(records);
  }
  void send(const std::string& id, std::uint64_t number, SessionEvent event) {
    // Only queues the event; it takes effect at the next tick().
    state().ui_sender.send(TaggedEvent{id, number, std::move(event)});
  }
  // at() throws if the device has no session, which fails the test instead of returning a made-up
  // number.
  std::uint64_t number_of(const std::string& id) { return state().sessions.at(id).number; }
  const std::string& text_of(int id) { return ui.texts[{Window::main, id}]; }
  bool enabled_of(int id) { return ui.enabled[{Window::main, id}]; }
  void tick() { on_timer(state()); }

  Preferences initial;
  FakeUiPort ui;
  FakePlatform platform;

 private:
  // A function-local static in an inline member is one variable for the whole program, so test
  // files that share this header do not reuse a folder name.
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path folder_;
  std::unique_ptr<AppState> state_;
};

// Takes the English text first, while FailureReport stores the Chinese one first. The details are
// fixed, so boxes end in "details: cause".
inline FailureReport report(std::string en, std::string zh = "连接失败", bool refresh = false) {
  return FailureReport{std::move(zh), std::move(en), "details: cause", refresh};
}

}  // namespace zelvane::ui::testing

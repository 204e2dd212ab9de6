// An in-memory file system and a SetupSystem that records every call, with failures injected by
// operation and path. Paths are kept by their components, so "C:/a" and "c:\a\" are one path.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bin/setup/core/paths.h"
#include "bin/setup/core/texts.h"
#include "bin/setup/flow/setup_flow.h"

namespace zelvane::setup::testing {

inline std::string key_of(const std::string& path) {
  std::vector<std::string> parts = path_components(path);
  std::string key;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string p = parts[i];
    if (i == 0 && p.size() == 2 && p[1] == ':' && p[0] >= 'a' && p[0] <= 'z') p[0] -= 32;
    if (i) key += '\\';
    key += p;
  }
  return key;
}

inline Error os_error(int code) {
  return Error::io(IoKind::other, code, "os failure (os error " + std::to_string(code) + ")");
}

class FakeFiles : public FileSystem {
 public:
  struct Node {
    bool folder = false;
    std::string content;
    std::uint32_t attributes = 0;
  };

  std::map<std::string, Node> nodes;
  // "operation path" -> error; operations: rename (by source), write, read, create_dir,
  // create_dir_all, list, delete, remove_dir, attributes.
  std::map<std::string, Error> failures;
  std::vector<std::string> log;

  void add_folder(const std::string& path) { nodes[key_of(path)] = Node{true, {}, 0x10}; }
  void add_file(const std::string& path, std::string content) {
    nodes[key_of(path)] = Node{false, std::move(content), 0x20};
  }
  void fail(const std::string& operation, const std::string& path, int code = 5) {
    failures.insert_or_assign(operation + " " + key_of(path), os_error(code));
  }
  void fail_rename(const std::string& from, const std::string& to, int code = 5) {
    failures.insert_or_assign("rename " + key_of(from) + ">" + key_of(to), os_error(code));
  }

  // Relative paths and contents of every file below folder.
  std::map<std::string, std::string> tree(const std::string& folder) const {
    std::map<std::string, std::string> out;
    const std::string prefix = key_of(folder) + "\\";
    for (const auto& [k, n] : nodes) {
      if (!n.folder && k.starts_with(prefix)) out[k.substr(prefix.size())] = n.content;
    }
    return out;
  }

  // For the tests' own look at the tree: no failure is injected here.
  bool exists(const std::string& path) const {
    return nodes.count(key_of(path)) != 0 || is_root(path);
  }
  FileKind kind(const std::string& path) override {
    auto it = nodes.find(key_of(path));
    if (it == nodes.end()) return FileKind::unreadable;
    return it->second.folder ? FileKind::other : FileKind::regular;
  }
  Result<std::vector<DirEntry>> list_dir(const std::string& path) override {
    if (auto f = injected("list", path)) return std::unexpected(*f);
    const std::string key = key_of(path);
    std::vector<DirEntry> out;
    for (const auto& [k, n] : nodes) {
      if (k.starts_with(key + "\\") && k.find('\\', key.size() + 1) == std::string::npos) {
        out.push_back({k.substr(key.size() + 1), n.folder});
      }
    }
    return out;
  }
  Status copy_file(const std::string& from, const std::string& to) override {
    Result<std::string> content = read_file(from);
    if (!content) return std::unexpected(content.error());
    add_file(to, *content);
    return {};
  }
  Result<std::string> running_program_path() override {
    return std::string("C:\\users\\u\\Downloads\\ZelvaneSetup.exe");
  }
  Result<std::uint32_t> attributes(const std::string& path) override {
    if (auto f = injected("attributes", path)) return std::unexpected(*f);
    if (is_root(path)) return 0x10u;
    auto it = nodes.find(key_of(path));
    if (it == nodes.end()) return std::unexpected(os_error(2));
    return it->second.attributes;
  }
  Status rename(const std::string& from, const std::string& to) override {
    log.push_back("rename " + key_of(from) + " -> " + key_of(to));
    if (auto f = injected("rename", from + ">" + to)) return std::unexpected(*f);
    const std::string a = key_of(from), b = key_of(to);
    if (nodes.count(a) == 0) return std::unexpected(os_error(2));
    if (auto it = nodes.find(b); it != nodes.end()) {
      if (it->second.folder && !children(b).empty()) return std::unexpected(os_error(5));
    }
    std::map<std::string, Node> moved;
    for (auto it = nodes.begin(); it != nodes.end();) {
      if (it->first == a || it->first.starts_with(a + "\\")) {
        moved[b + it->first.substr(a.size())] = std::move(it->second);
        it = nodes.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [k, n] : moved) nodes[k] = std::move(n);
    return {};
  }
  Status write_file(const std::string& path, std::span<const std::uint8_t> bytes) override {
    log.push_back("write " + key_of(path));
    if (auto f = injected("write", path)) return std::unexpected(*f);
    if (!parent_exists(path)) return std::unexpected(os_error(3));
    add_file(path, std::string(bytes.begin(), bytes.end()));
    return {};
  }
  Result<std::string> read_file(const std::string& path) override {
    if (auto f = injected("read", path)) return std::unexpected(*f);
    auto it = nodes.find(key_of(path));
    if (it == nodes.end() || it->second.folder) return std::unexpected(os_error(2));
    return it->second.content;
  }
  Status create_dir(const std::string& path) override {
    log.push_back("create_dir " + key_of(path));
    if (auto f = injected("create_dir", path)) return std::unexpected(*f);
    if (nodes.count(key_of(path))) return std::unexpected(os_error(183));
    if (!parent_exists(path)) return std::unexpected(os_error(3));
    add_folder(path);
    return {};
  }
  Status create_dir_all(const std::string& path) override {
    log.push_back("create_dir_all " + key_of(path));
    if (auto f = injected("create_dir_all", path)) return std::unexpected(*f);
    std::optional<std::string> at = path;
    std::vector<std::string> missing;
    while (at && !exists(*at)) {
      missing.push_back(*at);
      at = parent_path(*at);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) add_folder(*it);
    return {};
  }
  Status delete_file(const std::string& path) override {
    log.push_back("delete " + key_of(path));
    if (auto f = injected("delete", path)) return std::unexpected(*f);
    auto it = nodes.find(key_of(path));
    if (it == nodes.end() || it->second.folder) return std::unexpected(os_error(2));
    nodes.erase(it);
    return {};
  }
  Status remove_dir(const std::string& path) override {
    log.push_back("remove_dir " + key_of(path));
    if (auto f = injected("remove_dir", path)) return std::unexpected(*f);
    const std::string a = key_of(path);
    auto it = nodes.find(a);
    if (it == nodes.end() || !it->second.folder) return std::unexpected(os_error(2));
    if (!children(a).empty()) return std::unexpected(os_error(145));
    nodes.erase(it);
    return {};
  }

 private:
  static bool is_root(const std::string& path) { return path_components(path).size() == 1; }
  bool parent_exists(const std::string& path) {
    std::optional<std::string> parent = parent_path(path);
    return parent && exists(*parent);
  }
  std::vector<std::string> children(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& [k, n] : nodes) {
      if (k.starts_with(key + "\\")) out.push_back(k);
    }
    return out;
  }
  std::optional<Error> injected(const std::string& operation, const std::string& path) {
    auto it = failures.find(operation + " " + key_of(path));
    if (it == failures.end()) return std::nullopt;
    return it->second;
  }
};

// Every method logs one line to calls; a method named in failing returns that error.
class FakeSetupSystem : public SetupSystem {
 public:
  FakeFiles fs;
  std::vector<std::string> calls;
  std::map<std::string, Error> failing;
  std::deque<int> buttons;  // answers to OK/Cancel boxes, in order; OK when empty
  std::vector<std::pair<std::string, unsigned>> boxes;

  bool mutex_exists = false;
  std::optional<std::string> registered;
  std::string program_files = "C:\\Program Files";
  std::string self_path = "C:\\users\\u\\Downloads\\ZelvaneSetup.exe";
  std::uint64_t filetime = 116444736000000000ull + 17000000000000000ull;  // n = 1700000000000000000
  bool config_upgraded = false;
  bool shared_driver = false;
  bool configure_result = true;
  DriverOutcome driver_result{true, false};
  int display_failures = 0;  // prepare_virtual_display fails this many times first
  PageChoices choices;
  bool vddpath_here = false;
  std::vector<std::string> payload = {"Zelvane.exe", "Zelvane.ico", "driver/WbzVDD.inf",
                                      "driver/vdd_settings.xml", "licenses/a/1.0/LICENSE"};
  std::string settings = "<count>3</count>";
  bool sender_mutex_held = false;
  bool sender_mutex_held_at_failure_box = false;

  std::optional<Error> check(const std::string& name, std::string line) {
    const std::string full = line.empty() ? name : name + " " + line;
    calls.push_back(full);
    auto it = failing.find(name);
    if (it == failing.end()) it = failing.find(full);
    if (it == failing.end()) return std::nullopt;
    return it->second;
  }

  FileSystem& files() override { return fs; }
  std::span<const std::uint8_t> settings_template() override {
    return {reinterpret_cast<const std::uint8_t*>(settings.data()), settings.size()};
  }
  Result<bool> configure_driver_if_unconfigured(const std::string& folder,
                                                std::span<const std::uint8_t>) override {
    if (auto e = check("configure_driver", key_of(folder))) return std::unexpected(*e);
    return configure_result;
  }
  Result<DriverOutcome> install_virtual_display_driver(const std::string& inf) override {
    if (auto e = check("install_driver", key_of(inf))) return std::unexpected(*e);
    return driver_result;
  }
  Status update_shortcuts(const std::string& folder, bool remove, bool desktop) override {
    if (auto e = check("update_shortcuts", key_of(folder) + " remove=" + std::to_string(remove) +
                                               " desktop=" + std::to_string(desktop))) {
      return std::unexpected(*e);
    }
    return {};
  }
  Status write_uninstall_entry(const std::string& folder, std::string_view version) override {
    if (auto e = check("write_uninstall_entry", key_of(folder) + " " + std::string(version))) {
      return std::unexpected(*e);
    }
    registered = folder;  // what the next run reads
    return {};
  }
  Result<bool> create_installer_mutex() override {
    if (auto e = check("create_installer_mutex", "")) return std::unexpected(*e);
    return !mutex_exists;
  }
  void release_installer_mutex() override { calls.push_back("release_installer_mutex"); }
  int show_message(const std::string& text, unsigned type) override {
    boxes.emplace_back(text, type);
    if (text.starts_with("操作未完成")) sender_mutex_held_at_failure_box = sender_mutex_held;
    calls.push_back("show_message");
    if ((type & 0xF) != kBoxOkCancel) return kBoxIdOk;
    if (buttons.empty()) return kBoxIdOk;
    int b = buttons.front();
    buttons.pop_front();
    return b;
  }
  Result<std::optional<std::string>> read_registered_location() override {
    if (auto e = check("read_registered_location", "")) return std::unexpected(*e);
    return registered;
  }
  Result<std::string> program_files_folder() override {
    if (auto e = check("program_files_folder", "")) return std::unexpected(*e);
    return program_files;
  }
  Result<Json> read_install_record(const std::string& folder) override {
    if (auto e = check("read_install_record", key_of(folder))) return std::unexpected(*e);
    Result<std::string> text = fs.read_file(join_path(folder, "zelvane-install.json"));
    if (!text) return std::unexpected(text.error());
    return parse_json(*text);
  }
  Result<std::string> running_program_path() override {
    if (auto e = check("running_program_path", "")) return std::unexpected(*e);
    return self_path;
  }
  Status ensure_app_not_running_from(const std::string& folder) override {
    if (auto e = check("ensure_app_not_running_from", key_of(folder))) return std::unexpected(*e);
    return {};
  }
  Status hold_app_instance_mutex() override {
    if (auto e = check("hold_app_instance_mutex", "")) return std::unexpected(*e);
    sender_mutex_held = true;
    return {};
  }
  void release_app_instance_mutex() override {
    if (sender_mutex_held) calls.push_back("release_app_instance_mutex");
    sender_mutex_held = false;
  }
  std::uint64_t system_time() override { return filetime; }
  Status copy_installation_tree(const std::string& from, const std::string& to) override {
    if (auto e = check("copy_installation_tree", key_of(from) + " -> " + key_of(to))) {
      fs.add_folder(to);  // a partial copy is left behind
      return std::unexpected(*e);
    }
    fs.add_folder(to);
    for (const auto& [rel, content] : fs.tree(from)) fs.add_file(join_path(to, rel), content);
    return {};
  }
  Result<bool> stage_payload(const std::string& stage, const std::optional<std::string>& previous,
                             const std::optional<Json>& record) override {
    if (auto e = check("stage_payload", key_of(stage) + (previous ? " from " + key_of(*previous) : "") +
                                            (record ? " with record" : ""))) {
      return std::unexpected(*e);
    }
    for (const std::string& rel : payload) {
      std::optional<std::string> at = parent_path(join_path(stage, rel));
      (void)fs.create_dir_all(*at);
      fs.add_file(join_path(stage, rel), "new " + rel);
    }
    fs.add_file(join_path(stage, "ZelvaneSetup.exe"), "setup");
    return config_upgraded;
  }
  Result<bool> find_driver_device() override {
    if (auto e = check("find_driver_device", "")) return std::unexpected(*e);
    return shared_driver;
  }
  Status prepare_virtual_display() override {
    calls.push_back("prepare_virtual_display");
    if (display_failures > 0) {
      --display_failures;
      return fail("not yet");
    }
    return {};
  }
  void sleep_ms(int ms) override { calls.push_back("sleep " + std::to_string(ms)); }
  std::optional<std::string> page_text;
  Result<PageChoices> show_completion_page(const std::string& text) override {
    page_text = text;
    if (auto e = check("show_completion_page", "")) return std::unexpected(*e);
    return choices;
  }
  Status launch_unelevated(const std::string& program) override {
    if (auto e = check("launch_unelevated", key_of(program))) return std::unexpected(*e);
    return {};
  }
  Status remove_owned_device() override {
    if (auto e = check("remove_owned_device", "")) return std::unexpected(*e);
    return {};
  }
  Status remove_owned_config(const std::string& folder) override {
    if (auto e = check("remove_owned_config", key_of(folder))) return std::unexpected(*e);
    return {};
  }
  Result<bool> vddpath_points_at(const std::string& folder) override {
    if (auto e = check("vddpath_points_at", key_of(folder))) return std::unexpected(*e);
    return vddpath_here;
  }
  Status delete_uninstall_entry() override {
    if (auto e = check("delete_uninstall_entry", "")) return std::unexpected(*e);
    registered.reset();
    return {};
  }
  Status delete_at_reboot(const std::string& path) override {
    if (auto e = check("delete_at_reboot", key_of(path))) return std::unexpected(*e);
    return {};
  }
  std::vector<std::string> payload_paths() override { return payload; }
};

}  // namespace zelvane::setup::testing

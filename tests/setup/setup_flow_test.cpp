#include "bin/setup/flow/setup_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "bin/setup/core/texts.h"
#include "fake_setup_system.h"

namespace zelvane::setup {
namespace {

using testing::FakeSetupSystem;

const std::string kProduct = "C:\\Program Files\\Zelvane";
const std::string kInstall = kProduct + "\\0.4.5";
const std::string kStage = kProduct + "\\.stage-1700000000000000000";
const std::string kBackup = kProduct + "\\.rollback-1700000000000000000";
const std::string kRecord =
    R"({"configOwned":true,"driverOwned":true,"instance":"ROOT\\ZELVANEVDD\\0000","version":"0.4.5"})";

const std::string kM2Start = "将安装泽韵台";
const std::string kM3Start = "将直接更新已安装的 Zelvane";
const std::string kM4Start = "卸载泽韵台？";
const std::string kM6Start = "操作未完成：";

void installed(FakeSetupSystem& s, const std::string& record = kRecord) {
  s.fs.add_folder("C:\\Program Files");
  s.fs.add_folder(kProduct);
  s.fs.add_folder(kInstall);
  s.fs.add_file(kInstall + "\\Zelvane.exe", "old");
  s.fs.add_file(kInstall + "\\zelvane-install.json", record);
  s.registered = kInstall;
}

bool called(const FakeSetupSystem& s, const std::string& line) {
  return std::find(s.calls.begin(), s.calls.end(), line) != s.calls.end();
}

std::vector<std::string> box_texts(const FakeSetupSystem& s) {
  std::vector<std::string> out;
  for (const auto& [text, type] : s.boxes) out.push_back(text);
  return out;
}

// The flow in the mode this command line asks for.
int run(FakeSetupSystem& s, const std::vector<std::string>& args) {
  std::vector<std::wstring> wide;
  for (const std::string& a : args) wide.emplace_back(a.begin(), a.end());
  std::vector<std::wstring_view> views(wide.begin(), wide.end());
  return run_setup_flow(s, setup_mode(views));
}

TEST(SetupFlow, TheInstallerMutexDecidesBeforeAnythingElse) {
  FakeSetupSystem busy;
  busy.mutex_exists = true;
  EXPECT_EQ(run(busy, {"setup"}), 0);
  ASSERT_EQ(busy.boxes.size(), 1u);
  EXPECT_EQ(busy.boxes[0].first, "另一个安装或卸载程序正在运行，请稍后重试。");
  EXPECT_EQ(busy.boxes[0].second, kBoxIconError);
  EXPECT_EQ(busy.calls.size(), 2u);  // the mutex and the box, nothing more

  FakeSetupSystem broken;
  broken.failing.insert_or_assign("create_installer_mutex",
                                  Error("Access is denied. (0x80070005)", Error("inner")));
  EXPECT_EQ(run(broken, {"setup", "--uninstall"}), 0);
  ASSERT_EQ(broken.boxes.size(), 1u);
  EXPECT_EQ(broken.boxes[0].first, "Access is denied. (0x80070005)");  // without its causes
  EXPECT_EQ(broken.boxes[0].second, kBoxIconError);
}

TEST(SetupFlow, FreshInstallRunsEveryStepInOrder) {
  FakeSetupSystem s;
  s.fs.add_folder("C:\\Program Files");
  s.choices = {true, true};
  EXPECT_EQ(run(s, {"setup"}), 0);
  const std::vector<std::string> expected = {
      "create_installer_mutex",
      "show_message",
      "read_registered_location",
      "program_files_folder",
      "running_program_path",
      "hold_app_instance_mutex",
      "stage_payload " + kStage,
      "find_driver_device",
      "configure_driver " + kInstall + "\\driver",
      "install_driver " + kInstall + "\\driver\\WbzVDD.inf",
      "update_shortcuts " + kInstall + " remove=0 desktop=0",
      "write_uninstall_entry " + kInstall + " 0.4.5",
      "prepare_virtual_display",
      "show_completion_page",
      "update_shortcuts " + kInstall + " remove=0 desktop=1",
      "release_app_instance_mutex",
      "launch_unelevated " + kInstall + "\\Zelvane.exe",
  };
  EXPECT_EQ(s.calls, expected);
  EXPECT_EQ(s.fs.tree(kInstall)["Zelvane.exe"], "new Zelvane.exe");
  EXPECT_FALSE(s.fs.exists(kStage));
  EXPECT_EQ(*s.page_text, "安装完成，虚拟扩展屏已就位。 / Installation complete.");
  EXPECT_EQ(s.boxes[0].second, kBoxOkCancel | kBoxIconInformation);
  EXPECT_TRUE(s.boxes[0].first.starts_with(kM2Start));
}

TEST(SetupFlow, UpdateAsksTwiceChecksTheSenderAndKeepsTheBackup) {
  FakeSetupSystem s;
  installed(s);
  s.choices = {false, false};
  EXPECT_EQ(run(s, {"setup"}), 0);
  auto boxes = box_texts(s);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(boxes[0].starts_with(kM2Start));
  EXPECT_TRUE(boxes[1].starts_with(kM3Start));
  EXPECT_TRUE(called(s, "ensure_app_not_running_from " + kInstall));
  EXPECT_TRUE(called(s, "copy_installation_tree " + kInstall + " -> " + kStage));
  EXPECT_TRUE(called(s, "stage_payload " + kStage + " from " + kInstall + " with record"));
  EXPECT_FALSE(called(s, "configure_driver " + kInstall + "\\driver"));
  EXPECT_FALSE(called(s, "launch_unelevated " + kInstall + "\\Zelvane.exe"));
  EXPECT_FALSE(called(s, "update_shortcuts " + kInstall + " remove=0 desktop=1"));
  EXPECT_EQ(s.fs.tree(kBackup)["Zelvane.exe"], "old");
  EXPECT_EQ(s.fs.tree(kInstall)["Zelvane.exe"], "new Zelvane.exe");
}

TEST(SetupFlow, CancelAtAnyConfirmationChangesNothing) {
  const struct {
    const char* name;
    bool installed;
    std::vector<std::string> args;
    std::deque<int> buttons;
  } cases[] = {
      {"install M2", false, {"setup"}, {2}},
      {"update M2", true, {"setup"}, {2}},
      {"update M3", true, {"setup"}, {1, 2}},
      {"uninstall M4", true, {"setup", "--uninstall"}, {0}},  // a failed box counts as Cancel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSetupSystem s;
    if (c.installed) installed(s);
    s.self_path = kInstall + "\\ZelvaneSetup.exe";
    if (!c.installed || c.args.size() == 1) s.self_path = "C:\\dl\\ZelvaneSetup.exe";
    s.buttons = c.buttons;
    auto before = s.fs.nodes.size();
    EXPECT_EQ(run(s, c.args), 0);
    EXPECT_EQ(s.fs.nodes.size(), before);
    EXPECT_TRUE(s.fs.log.empty());
    EXPECT_FALSE(called(s, "hold_app_instance_mutex"));
    EXPECT_FALSE(called(s, "ensure_app_not_running_from " + kInstall));
    EXPECT_EQ(s.boxes.size(), c.buttons.size());
  }
}

TEST(SetupFlow, RefusalsBeforeAnyChangeEndInTheFailureBox) {
  const struct {
    const char* name;
    std::function<void(FakeSetupSystem&)> arrange;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"unregistered folder", [](FakeSetupSystem& s) { s.fs.add_folder(kInstall); }, {"setup"},
       "Unregistered installation directory exists; refusing to overwrite it"},
      {"run from the install folder",
       [](FakeSetupSystem& s) {
         installed(s);
         s.self_path = "c:/Program Files/Zelvane/0.4.5/sub/ZelvaneSetup.exe";
       },
       {"setup"}, "请从下载目录运行安装包，勿从正在更新的程序目录运行。"},
      {"newer version installed",
       [](FakeSetupSystem& s) {
         installed(s, R"({"configOwned":true,"driverOwned":true,"instance":"ROOT\\ZELVANEVDD\\0000","version":"0.10.0"})");
       },
       {"setup"}, "已安装更新的版本，不能覆盖降级。 / A newer version is installed."},
      {"sender running", [](FakeSetupSystem& s) {
         installed(s);
         s.failing.insert_or_assign("ensure_app_not_running_from", Error("running"));
       },
       {"setup"}, "running"},
      {"clock before 1970", [](FakeSetupSystem& s) { s.filetime = 5; }, {"setup"},
       "second time provided was later than self"},
      {"nothing registered", [](FakeSetupSystem&) {}, {"setup", "--uninstall"},
       "No active Zelvane installation"},
      {"inactive installer", [](FakeSetupSystem& s) { installed(s); }, {"setup", "--uninstall"},
       "This is an inactive installer; use Windows Apps to uninstall the active version"},
      {"sender running at uninstall",
       [](FakeSetupSystem& s) {
         installed(s);
         s.self_path = kInstall + "\\ZelvaneSetup.exe";
         s.failing.insert_or_assign("ensure_app_not_running_from", Error("running"));
       },
       {"setup", "--uninstall"}, "running"},
      {"product folder is a link",
       [](FakeSetupSystem& s) { s.fs.nodes[testing::key_of(kProduct)].attributes |= 0x400; },
       {"setup"}, "Installation path contains a reparse point"},
      {"record of another version",
       [](FakeSetupSystem& s) {
         installed(s, R"({"configOwned":true,"driverOwned":true,"instance":"ROOT\\ZELVANEVDD\\0000","version":"0.4.6"})");
         s.self_path = kInstall + "\\ZelvaneSetup.exe";
       },
       {"setup", "--uninstall"}, "Installation ownership record does not match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSetupSystem s;
    s.fs.add_folder("C:\\Program Files");
    s.fs.add_folder(kProduct);
    c.arrange(s);
    const auto before = s.fs.nodes;
    EXPECT_EQ(run(s, c.args), 1);
    ASSERT_FALSE(s.boxes.empty());
    EXPECT_EQ(s.boxes.back().first,
              kM6Start + c.message + "\n\n未关闭驱动签名检查，也未修改其他显示驱动。");
    EXPECT_EQ(s.boxes.back().second, kBoxIconError);
    EXPECT_FALSE(s.sender_mutex_held_at_failure_box);
    EXPECT_EQ(s.fs.nodes.size(), before.size());
    EXPECT_FALSE(called(s, "stage_payload " + kStage));
    EXPECT_FALSE(called(s, "create_dir " + kStage));
    EXPECT_FALSE(called(s, "delete_uninstall_entry"));
    EXPECT_FALSE(called(s, "remove_owned_device"));
  }
}

TEST(SetupFlow, FailuresBetweenStagingAndCommitRemoveTheStage) {
  const struct {
    const char* name;
    bool update;
    const char* failing;
  } cases[] = {
      {"copy of the previous tree", true, "copy_installation_tree"},
      {"staging, install", false, "stage_payload"},
      {"staging, update", true, "stage_payload"},
      {"driver search", false, "find_driver_device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSetupSystem s;
    s.fs.add_folder("C:\\Program Files");
    if (c.update) installed(s);
    s.failing.insert_or_assign(c.failing, Error("step failed", Error("cause")));
    EXPECT_EQ(run(s, {"setup"}), 1);
    EXPECT_FALSE(s.fs.exists(kStage));
    EXPECT_TRUE(s.fs.exists(kProduct));
    EXPECT_EQ(s.fs.exists(kInstall), c.update);
    EXPECT_FALSE(called(s, "update_shortcuts " + kInstall + " remove=0 desktop=0"));
    EXPECT_EQ(s.boxes.back().first,
              kM6Start + "step failed: cause\n\n未关闭驱动签名检查，也未修改其他显示驱动。");
    EXPECT_FALSE(s.sender_mutex_held_at_failure_box);
  }
}

std::vector<std::string> after(const std::vector<std::string>& calls, const std::string& marker) {
  auto it = std::find(calls.begin(), calls.end(), marker);
  return it == calls.end() ? std::vector<std::string>{} : std::vector<std::string>(it + 1, calls.end());
}

std::vector<std::string> after_last(const std::vector<std::string>& calls, const std::string& marker) {
  auto it = std::find(calls.rbegin(), calls.rend(), marker);
  return it == calls.rend() ? std::vector<std::string>{}
                            : std::vector<std::string>(it.base(), calls.end());
}

TEST(SetupFlow, AFailedCommitIsCompensatedInOrder) {
  // Install: the driver work this run did is undone, then its shortcuts and its entry.
  FakeSetupSystem install;
  install.fs.add_folder("C:\\Program Files");
  install.failing.insert_or_assign("write_uninstall_entry " + kInstall + " 0.4.5",
                                   Error("entry failed"));
  EXPECT_EQ(run(install, {"setup"}), 1);
  EXPECT_EQ(after(install.calls, "write_uninstall_entry " + kInstall + " 0.4.5"),
            (std::vector<std::string>{"remove_owned_device", "remove_owned_config " + kInstall,
                                      "update_shortcuts " + kInstall + " remove=1 desktop=1",
                                      "delete_uninstall_entry", "release_app_instance_mutex",
                                      "show_message"}));
  EXPECT_FALSE(install.fs.exists(kStage));
  EXPECT_FALSE(install.fs.exists(kInstall));

  // Update: no driver work to undo; the previous version is registered again. Compensation
  // errors are dropped and the commit's error is the one shown.
  FakeSetupSystem update;
  installed(update, R"({"configOwned":false,"driverOwned":false,"instance":"ROOT\\ZELVANEVDD\\0000","version":"0.4.1"})");
  update.failing.insert_or_assign("update_shortcuts " + kInstall + " remove=0 desktop=0",
                                  Error("shortcut failed"));
  EXPECT_EQ(run(update, {"setup"}), 1);
  EXPECT_EQ(after(update.calls, "update_shortcuts " + kInstall + " remove=0 desktop=0"),
            (std::vector<std::string>{"update_shortcuts " + kInstall + " remove=0 desktop=0",
                                      "write_uninstall_entry " + kInstall + " 0.4.1",
                                      "release_app_instance_mutex", "show_message"}));
  EXPECT_EQ(update.fs.tree(kInstall)["Zelvane.exe"], "old");
  EXPECT_FALSE(update.fs.exists(kStage));
  EXPECT_FALSE(update.fs.exists(kBackup));
  EXPECT_TRUE(update.boxes.back().first.starts_with(kM6Start + "shortcut failed\n"));

  // A driver found in place is not removed: only what the commit made is undone.
  FakeSetupSystem found;
  found.fs.add_folder("C:\\Program Files");
  found.driver_result = {false, false};
  found.configure_result = false;
  found.failing.insert_or_assign("write_uninstall_entry " + kInstall + " 0.4.5", Error("x"));
  EXPECT_EQ(run(found, {"setup"}), 1);
  EXPECT_FALSE(called(found, "remove_owned_device"));
  EXPECT_FALSE(called(found, "remove_owned_config " + kInstall));
}

TEST(SetupFlow, DisplayAttemptsAndTheResultText) {
  const struct {
    int failures;
    bool upgraded;
    bool reboot;
    int attempts;
    std::string text;
  } cases[] = {
      {0, false, false, 1, "安装完成，虚拟扩展屏已就位。 / Installation complete."},
      {2, false, true, 3, "安装完成，虚拟扩展屏已就位。 / Installation complete."},
      {20, false, true, 20, "驱动已安装，Windows 要求重启。 / Restart Windows to enable the display."},
      {20, false, false, 20, "程序与驱动已安装，显示器可能需要重启后启用。 / A restart may be required."},
      {20, true, false, 20,
       "更新完成，单屏默认配置已升级为三屏，请重启 Windows 生效。 / Restart Windows to activate three virtual displays."},
      {0, true, false, 1,
       "更新完成，单屏默认配置已升级为三屏，请重启 Windows 生效。 / Restart Windows to activate three virtual displays."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " after " + std::to_string(c.failures));
    FakeSetupSystem s;
    s.fs.add_folder("C:\\Program Files");
    s.display_failures = c.failures;
    s.config_upgraded = c.upgraded;
    s.driver_result = {true, c.reboot};
    EXPECT_EQ(run(s, {"setup"}), 0);
    EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "prepare_virtual_display"), c.attempts);
    // Every failed attempt, the last one included, is followed by half a second.
    EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "sleep 500"),
              std::min(c.failures, kDisplayAttempts));
    EXPECT_EQ(*s.page_text, c.text);
  }
}

TEST(SetupFlow, AfterTheCommitFailuresKeepTheInstallationAndLaunchFailuresAreNoFailure) {
  FakeSetupSystem page;
  page.fs.add_folder("C:\\Program Files");
  page.failing.insert_or_assign("show_completion_page", Error("page failed"));
  EXPECT_EQ(run(page, {"setup"}), 1);
  EXPECT_TRUE(page.fs.exists(kInstall));
  EXPECT_FALSE(page.sender_mutex_held_at_failure_box);
  EXPECT_FALSE(called(page, "delete_uninstall_entry"));

  FakeSetupSystem desktop;
  desktop.fs.add_folder("C:\\Program Files");
  desktop.failing.insert_or_assign("update_shortcuts " + kInstall + " remove=0 desktop=1",
                                   Error("no shortcut"));
  EXPECT_EQ(run(desktop, {"setup"}), 1);
  EXPECT_TRUE(desktop.fs.exists(kInstall));
  EXPECT_FALSE(called(desktop, "launch_unelevated " + kInstall + "\\Zelvane.exe"));

  FakeSetupSystem launch;
  launch.fs.add_folder("C:\\Program Files");
  launch.failing.insert_or_assign("launch_unelevated", Error("no shell", Error("E_FAIL")));
  EXPECT_EQ(run(launch, {"setup"}), 0);
  EXPECT_EQ(launch.boxes.back().first,
            "安装已完成，未能自动打开：no shell: E_FAIL\n请从开始菜单打开 Zelvane。\n"
            "Installed. Open Zelvane from the Start menu.");
  EXPECT_EQ(launch.boxes.back().second, kBoxIconInformation);
  // The sender mutex is released before the sender is started.
  EXPECT_EQ(after(launch.calls, "release_app_instance_mutex").front(),
            "launch_unelevated " + kInstall + "\\Zelvane.exe");
}

struct Uninstalled {
  FakeSetupSystem s;
  Uninstalled() {
    installed(s);
    s.self_path = kInstall + "\\ZelvaneSetup.exe";
    s.payload = {"Zelvane.exe", "driver/WbzVDD.inf", "driver/vdd_settings.xml",
                 "licenses/lib/1.0/COPYING", "licenses/a.txt", "licenses/a.txt"};
    for (const std::string& rel : s.payload) {
      std::string path = kInstall + "\\" + rel;
      std::replace(path.begin(), path.end(), '/', '\\');
      (void)s.fs.create_dir_all(*parent_path(path));
      s.fs.add_file(path, "x");
    }
    s.fs.add_file(kInstall + "\\ZelvaneSetup.exe", "running");
    s.fs.log.clear();
  }
};

TEST(SetupFlow, UninstallRemovesFilesInTableOrderThenFoldersDeepestFirst) {
  Uninstalled u;
  u.s.fs.fail("delete", kInstall + "\\ZelvaneSetup.exe");  // the running uninstaller
  u.s.fs.add_file(kInstall + "\\licenses\\user-notes.txt", "mine");
  EXPECT_EQ(run(u.s, {"ZelvaneSetup.exe", "--uninstall"}), 0);
  std::vector<std::string> deletes;
  for (const std::string& line : u.s.fs.log) {
    if (line.starts_with("delete ") || line.starts_with("remove_dir ")) deletes.push_back(line);
  }
  const std::string i = kInstall;
  EXPECT_EQ(deletes, (std::vector<std::string>{
                         "delete " + i + "\\Zelvane.exe", "delete " + i + "\\driver\\WbzVDD.inf",
                         "delete " + i + "\\driver\\vdd_settings.xml",
                         "delete " + i + "\\licenses\\lib\\1.0\\COPYING",
                         "delete " + i + "\\licenses\\a.txt",  // listed twice: deleted once
                         "delete " + i + "\\ZelvaneSetup.exe",
                         "delete " + i + "\\zelvane-install.json",
                         "remove_dir " + i + "\\licenses\\lib\\1.0", "remove_dir " + i + "\\licenses\\lib",
                         "remove_dir " + i + "\\licenses", "remove_dir " + i + "\\driver",
                         "remove_dir " + i}));
  EXPECT_TRUE(called(u.s, "delete_at_reboot " + i + "\\ZelvaneSetup.exe"));
  EXPECT_TRUE(called(u.s, "delete_at_reboot " + i + "\\licenses"));  // holds the user's file
  EXPECT_TRUE(called(u.s, "delete_at_reboot " + i));
  EXPECT_FALSE(called(u.s, "delete_at_reboot " + i + "\\driver"));
  EXPECT_TRUE(u.s.boxes.back().first.starts_with("卸载完成。"));
  EXPECT_EQ(after_last(u.s.calls, "show_message"),
            (std::vector<std::string>{"release_app_instance_mutex", "release_installer_mutex"}));
  // Device first, then configuration, then shortcuts and the entry, before any file.
  const std::vector<std::string> head = {"remove_owned_device", "remove_owned_config " + i,
                                         "vddpath_points_at " + i,
                                         "update_shortcuts " + i + " remove=1 desktop=1",
                                         "delete_uninstall_entry"};
  auto start = std::find(u.s.calls.begin(), u.s.calls.end(), head[0]);
  ASSERT_NE(start, u.s.calls.end());
  EXPECT_EQ(std::vector<std::string>(start, start + head.size()), head);
}

TEST(SetupFlow, UninstallFailsWhenAFileCanNeitherBeDeletedNorScheduled) {
  Uninstalled u;
  u.s.fs.fail("delete", kInstall + "\\Zelvane.exe");
  u.s.failing.insert_or_assign("delete_at_reboot " + kInstall + "\\Zelvane.exe", Error("no"));
  EXPECT_EQ(run(u.s, {"ZelvaneSetup.exe", "--uninstall"}), 1);
  EXPECT_TRUE(u.s.fs.exists(kInstall + "\\driver\\WbzVDD.inf"));  // stops at the first
  EXPECT_FALSE(u.s.sender_mutex_held_at_failure_box);
}

TEST(SetupFlow, UninstallStepsThatFailStopWhereTheyAre) {
  const struct {
    const char* failing;
    bool shortcuts_reached;  // the shortcut removal was run (and failed, when it is the step)
    bool entry_reached;      // the entry's deletion was run
  } cases[] = {
      {"remove_owned_device", false, false},
      {"remove_owned_config", false, false},
      {"update_shortcuts", true, false},
      {"delete_uninstall_entry", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    Uninstalled u;
    u.s.failing.insert_or_assign(c.failing, Error("failed"));
    EXPECT_EQ(run(u.s, {"ZelvaneSetup.exe", "--uninstall"}), 1);
    EXPECT_TRUE(u.s.fs.exists(kInstall + "\\Zelvane.exe"));
    EXPECT_FALSE(u.s.sender_mutex_held_at_failure_box);
    EXPECT_EQ(called(u.s, "update_shortcuts " + kInstall + " remove=1 desktop=1"), c.shortcuts_reached);
    EXPECT_EQ(called(u.s, "delete_uninstall_entry"), c.entry_reached);
    // Whatever failed, the entry is still there for the next try.
    EXPECT_EQ(u.s.registered, std::optional<std::string>(kInstall));
  }
}

TEST(SetupFlow, UninstallKeepsTheSettingsFileThatAKeptDriverPathNames) {
  Uninstalled u;
  u.s.vddpath_here = true;  // a present foreign device kept VDDPATH on our driver folder
  EXPECT_EQ(run(u.s, {"ZelvaneSetup.exe", "--uninstall"}), 0);
  EXPECT_TRUE(u.s.fs.exists(kInstall + "\\driver\\vdd_settings.xml"));
  EXPECT_FALSE(u.s.fs.exists(kInstall + "\\driver\\WbzVDD.inf"));
  EXPECT_FALSE(u.s.fs.exists(kInstall + "\\licenses"));
  EXPECT_FALSE(called(u.s, "delete_at_reboot " + kInstall + "\\driver"));
  EXPECT_FALSE(called(u.s, "delete_at_reboot " + kInstall));
}

TEST(SetupFlow, UninstallKeepsTheSettingsFileWhenTheDriverPathCannotBeRead) {
  Uninstalled u;
  u.s.failing.insert_or_assign("vddpath_points_at", Error("registry unreadable"));
  EXPECT_EQ(run(u.s, {"ZelvaneSetup.exe", "--uninstall"}), 0);
  EXPECT_TRUE(u.s.fs.exists(kInstall + "\\driver\\vdd_settings.xml"));
  EXPECT_FALSE(u.s.fs.exists(kInstall + "\\driver\\WbzVDD.inf"));
  EXPECT_FALSE(called(u.s, "delete_at_reboot " + kInstall));
}

// What an uninstall leaves for a driver device that still reads our settings file.
void kept_settings(FakeSetupSystem& s, const std::string& content) {
  s.fs.add_folder("C:\\Program Files");
  s.fs.add_folder(kProduct);
  s.fs.add_folder(kInstall);
  s.fs.add_folder(kInstall + "\\driver");
  s.fs.add_file(kInstall + "\\driver\\vdd_settings.xml", content);
  s.vddpath_here = true;
}

TEST(SetupFlow, InstallGoesOverAFolderHoldingOnlyTheKeptSettingsFile) {
  FakeSetupSystem s;
  kept_settings(s, "<count>2</count> edited");
  s.shared_driver = true;
  EXPECT_EQ(run(s, {"setup"}), 0);
  // Staged like an update's stage, so the settings file is taken from the folder; no record.
  EXPECT_TRUE(called(s, "stage_payload " + kStage + " from " + kInstall));
  EXPECT_TRUE(called(s, "write_uninstall_entry " + kInstall + " 0.4.5"));
  EXPECT_EQ(s.fs.tree(kInstall)["Zelvane.exe"], "new Zelvane.exe");
  // The folder that was there is set aside whole, as an update's previous tree is.
  EXPECT_EQ(s.fs.tree(kBackup),
            (std::map<std::string, std::string>{{"driver\\vdd_settings.xml", "<count>2</count> edited"}}));
  EXPECT_EQ(s.boxes.size(), 1u);  // M2 only: no update question, no failure

  // A commit that fails puts the kept file back where the device reads it.
  FakeSetupSystem failed;
  kept_settings(failed, "kept");
  failed.shared_driver = true;
  failed.failing.insert_or_assign("write_uninstall_entry " + kInstall + " 0.4.5", Error("no entry"));
  EXPECT_EQ(run(failed, {"setup"}), 1);
  EXPECT_EQ(failed.fs.tree(kInstall),
            (std::map<std::string, std::string>{{"driver\\vdd_settings.xml", "kept"}}));
  EXPECT_FALSE(failed.fs.exists(kStage));
  EXPECT_FALSE(failed.registered);
}

TEST(SetupFlow, AnyOtherUnregisteredFolderIsStillRefused) {
  const struct {
    const char* name;
    std::function<void(FakeSetupSystem&)> arrange;
  } cases[] = {
      {"another file beside the driver folder",
       [](FakeSetupSystem& s) { s.fs.add_file(kInstall + "\\Zelvane.exe", "x"); }},
      {"another file in the driver folder",
       [](FakeSetupSystem& s) { s.fs.add_file(kInstall + "\\driver\\WbzVDD.inf", "x"); }},
      {"the driver path names another folder", [](FakeSetupSystem& s) { s.vddpath_here = false; }},
      {"the driver path cannot be read",
       [](FakeSetupSystem& s) { s.failing.insert_or_assign("vddpath_points_at", Error("unreadable")); }},
      {"the settings file is a link",
       [](FakeSetupSystem& s) {
         s.fs.nodes[testing::key_of(kInstall + "\\driver\\vdd_settings.xml")].attributes |= 0x400;
       }},
      {"the driver folder is a link",
       [](FakeSetupSystem& s) { s.fs.nodes[testing::key_of(kInstall + "\\driver")].attributes |= 0x400; }},
      {"a folder named like the settings file",
       [](FakeSetupSystem& s) {
         s.fs.nodes.erase(testing::key_of(kInstall + "\\driver\\vdd_settings.xml"));
         s.fs.add_folder(kInstall + "\\driver\\vdd_settings.xml");
       }},
      {"an empty driver folder",
       [](FakeSetupSystem& s) { s.fs.nodes.erase(testing::key_of(kInstall + "\\driver\\vdd_settings.xml")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSetupSystem s;
    kept_settings(s, "kept");
    c.arrange(s);
    const auto before = s.fs.nodes.size();
    EXPECT_EQ(run(s, {"setup"}), 1);
    EXPECT_EQ(s.boxes.back().first, kM6Start +
                                        "Unregistered installation directory exists; refusing to overwrite it"
                                        "\n\n未关闭驱动签名检查，也未修改其他显示驱动。");
    EXPECT_EQ(s.fs.nodes.size(), before);
    EXPECT_FALSE(called(s, "hold_app_instance_mutex"));
  }
}

TEST(SetupFlow, APreviousTreeThatCouldNotBeRestoredIsKeptAndTheNextRunInstalls) {
  const struct {
    const char* name;
    std::function<void(FakeSetupSystem&)> inject;
    std::string message;
  } cases[] = {
      // The new tree cannot be put in place, and then the previous one cannot go back.
      {"at the swap",
       [](FakeSetupSystem& s) {
         s.fs.fail_rename(kStage, kInstall);
         s.fs.fail_rename(kBackup, kInstall);
       },
       "Could not restore previous installation: os failure (os error 5)"},
      // A step after the swap failed; the new tree went aside, the previous one cannot go back.
      {"in the rollback",
       [](FakeSetupSystem& s) {
         s.failing.insert_or_assign("write_uninstall_entry " + kInstall + " 0.4.5", Error("no entry"));
         s.fs.fail_rename(kBackup, kInstall);
       },
       "Could not restore previous installation: os failure (os error 5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSetupSystem s;
    installed(s, R"({"configOwned":false,"driverOwned":false,"instance":"ROOT\\ZELVANEVDD\\0000","version":"0.4.1"})");
    c.inject(s);
    EXPECT_EQ(run(s, {"setup"}), 1);
    EXPECT_TRUE(s.boxes.back().first.starts_with(kM6Start + c.message + "\n"));
    EXPECT_EQ(s.fs.tree(kBackup)["Zelvane.exe"], "old");
    EXPECT_FALSE(s.fs.exists(kInstall));
    // Nothing is registered at the missing folder, and no shortcut points into it.
    EXPECT_FALSE(called(s, "write_uninstall_entry " + kInstall + " 0.4.1"));
    EXPECT_FALSE(s.registered);
    EXPECT_TRUE(called(s, "update_shortcuts " + kInstall + " remove=1 desktop=1"));

    // The next run, with the rename working again, is a fresh install beside the kept tree.
    s.fs.failures.clear();
    s.failing.clear();
    s.calls.clear();
    s.boxes.clear();
    s.filetime += 100;
    EXPECT_EQ(run(s, {"setup"}), 0);
    EXPECT_EQ(s.boxes.size(), 1u);  // M2, no failure
    EXPECT_EQ(s.fs.tree(kInstall)["Zelvane.exe"], "new Zelvane.exe");
    EXPECT_EQ(s.registered, std::optional<std::string>(kInstall));
    EXPECT_EQ(s.fs.tree(kBackup)["Zelvane.exe"], "old");
    EXPECT_EQ(s.fs.tree(kBackup)["zelvane-install.json"].find("0.4.1") != std::string::npos, true);
  }
}

TEST(UninstallFolders, EveryHoldingFolderOnceDeepestFirst) {
  const std::vector<std::string> folders = uninstall_folders(
      "C:\\P\\Z\\0.4.5", {"a.exe", "b/c/d.txt", "b/e.txt", "b/c/f.txt", "bb/x", "b/c/g/h"});
  EXPECT_EQ(folders, (std::vector<std::string>{"C:\\P\\Z\\0.4.5\\bb", "C:\\P\\Z\\0.4.5\\b\\c\\g",
                                               "C:\\P\\Z\\0.4.5\\b\\c", "C:\\P\\Z\\0.4.5\\b",
                                               "C:\\P\\Z\\0.4.5"}));
}

}  // namespace
}  // namespace zelvane::setup

#include "bin/setup/flow/commit.h"

#include <gtest/gtest.h>

#include <functional>

#include "fake_setup_system.h"

namespace zelvane::setup {
namespace {

using testing::FakeSetupSystem;

const std::string kParent = "C:\\Program Files\\Zelvane";
const std::string kInstall = kParent + "\\0.4.5";
const std::string kStage = kParent + "\\.stage-7";
const std::string kBackup = kParent + "\\.rollback-7";

struct Fixture {
  FakeSetupSystem system;
  CommitContext context;

  explicit Fixture(bool update) {
    system.fs.add_folder("C:\\Program Files");
    system.fs.add_folder(kParent);
    system.fs.add_folder(kStage);
    system.fs.add_file(kStage + "\\Zelvane.exe", "new");
    context.install_folder = kInstall;
    if (update) {
      system.fs.add_folder(kInstall);
      system.fs.add_file(kInstall + "\\Zelvane.exe", "old");
      system.fs.add_file(kInstall + "\\zelvane-install.json", "old record");
      context.previous_record = Json::parse(
          R"({"configOwned":true,"driverOwned":"yes","instance":"ROOT\\ZELVANEVDD\\0000","version":"0.4.5","extra":1})");
    }
  }
  Status run() { return commit_installation(system, kStage, kInstall, kBackup, context); }
  // Which tree each of the three folders holds: "new", "old" or "" when absent.
  std::string holds(const std::string& folder) {
    if (!system.fs.exists(folder)) return "";
    auto tree = system.fs.tree(folder);
    return tree.count("Zelvane.exe") ? tree["Zelvane.exe"] : "empty";
  }
};

struct FailureCase {
  const char* name;
  bool update;
  std::function<void(Fixture&)> inject;
  std::string message;  // the whole chain
  std::string install, backup, stage;
  bool config_owned, driver_owned;
};

TEST(CommitInstallation, EachFailingOperationLeavesItsFolderStateAndFlags) {
  const std::string os5 = "os failure (os error 5)";
  const std::string quit =
      "请先从通知区域退出 Zelvane，再重试。 / Quit Zelvane from its tray menu and retry.";
  auto fail_call = [](const char* name) {
    return [name](Fixture& f) { f.system.failing.insert_or_assign(name, Error("call failed")); };
  };
  const FailureCase cases[] = {
      {"install: stage rename", false, [](Fixture& f) { f.system.fs.fail_rename(kStage, kInstall); },
       os5, "", "", "new", false, false},
      {"install: configuration", false, fail_call("configure_driver"), "call failed", "", "", "new",
       false, false},
      {"install: device", false, fail_call("install_driver"), "call failed", "", "", "new", true,
       false},
      {"install: record", false,
       [](Fixture& f) { f.system.fs.fail("write", kInstall + "\\zelvane-install.json"); }, os5, "",
       "", "new", true, true},
      {"install: shortcuts", false, fail_call("update_shortcuts"), "call failed", "", "", "new", true,
       true},
      {"install: uninstall entry", false, fail_call("write_uninstall_entry"), "call failed", "", "",
       "new", true, true},
      {"install: moving the failed tree aside", false,
       [](Fixture& f) {
         f.system.failing.insert_or_assign("write_uninstall_entry", Error("call failed"));
         f.system.fs.fail_rename(kInstall, kStage);
       },
       "Could not move failed installation aside: " + os5, "new", "", "", true, true},
      {"update: install folder to backup", true,
       [](Fixture& f) { f.system.fs.fail_rename(kInstall, kBackup); }, quit + ": " + os5, "old", "",
       "new", false, false},
      {"update: stage rename, previous tree restored", true,
       [](Fixture& f) { f.system.fs.fail_rename(kStage, kInstall); }, os5, "old", "", "new", false,
       false},
      {"update: stage rename and restore both fail", true,
       [](Fixture& f) {
         f.system.fs.fail_rename(kStage, kInstall);
         f.system.fs.fail_rename(kBackup, kInstall, 32);
       },
       "Could not restore previous installation: os failure (os error 32)", "", "old", "new", false,
       false},
      {"update: record", true,
       [](Fixture& f) { f.system.fs.fail("write", kInstall + "\\zelvane-install.json"); }, os5,
       "old", "", "new", false, false},
      {"update: shortcuts", true, fail_call("update_shortcuts"), "call failed", "old", "", "new",
       false, false},
      {"update: uninstall entry", true, fail_call("write_uninstall_entry"), "call failed", "old", "",
       "new", false, false},
      {"update: moving the failed tree aside", true,
       [](Fixture& f) {
         f.system.failing.insert_or_assign("update_shortcuts", Error("call failed"));
         f.system.fs.fail_rename(kInstall, kStage);
       },
       "Could not move failed installation aside: " + os5, "new", "old", "", false, false},
      {"update: restoring after the rollback", true,
       [](Fixture& f) {
         f.system.failing.insert_or_assign("update_shortcuts", Error("call failed"));
         f.system.fs.fail_rename(kBackup, kInstall);
       },
       "Could not restore previous installation: " + os5, "", "old", "new", false, false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.update);
    c.inject(f);
    Status s = f.run();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().chain_text(), c.message);
    EXPECT_EQ(f.holds(kInstall), c.install);
    EXPECT_EQ(f.holds(kBackup), c.backup);
    EXPECT_EQ(f.holds(kStage), c.stage);
    EXPECT_EQ(f.context.config_owned, c.config_owned);
    EXPECT_EQ(f.context.driver_owned, c.driver_owned);
    // The record travels with the tree it was written into; the previous one stays with its own.
    if (c.update && f.holds(kInstall) == "old") {
      EXPECT_EQ(f.system.fs.tree(kInstall)["zelvane-install.json"], "old record");
    }
  }
}

TEST(CommitInstallation, ALeftoverBackupStopsBeforeAnythingMoves) {
  Fixture f(true);
  f.system.fs.add_folder(kBackup);
  Status s = f.run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().chain_text(), "Backup path already exists");
  EXPECT_TRUE(f.system.fs.log.empty());
  EXPECT_TRUE(f.system.calls.empty());
}

TEST(CommitInstallation, AReparsePointAboveTheInstallFolderStopsTheUpdateUnchanged) {
  Fixture f(true);
  f.system.fs.nodes[testing::key_of(kParent)].attributes = 0x410;
  Status s = f.run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().chain_text(), "Installation path contains a reparse point");
  EXPECT_TRUE(f.system.fs.log.empty());
}

TEST(CommitInstallation, UpdateKeepsThePreviousTreeAndCarriesOwnershipOver) {
  Fixture f(true);
  ASSERT_TRUE(f.run());
  EXPECT_EQ(f.holds(kInstall), "new");
  EXPECT_EQ(f.holds(kBackup), "old");
  EXPECT_FALSE(f.system.fs.exists(kStage));
  // No driver work on an update; a non-boolean and a missing key both carry over as false, and
  // the extra key is not written back.
  EXPECT_EQ(f.system.calls,
            (std::vector<std::string>{
                "update_shortcuts C:\\Program Files\\Zelvane\\0.4.5 remove=0 desktop=0",
                "write_uninstall_entry C:\\Program Files\\Zelvane\\0.4.5 0.4.5"}));
  EXPECT_EQ(f.system.fs.tree(kInstall)["zelvane-install.json"],
            "{\n"
            "  \"configOwned\": true,\n"
            "  \"driverOwned\": false,\n"
            "  \"instance\": \"ROOT\\\\ZELVANEVDD\\\\0000\",\n"
            "  \"sharedDriverPreserved\": false,\n"
            "  \"version\": \"0.4.5\"\n"
            "}");
}

TEST(CommitInstallation, UpdateCarriesSharedDriverPreservedOverInsteadOfThisRunsFinding) {
  const struct {
    const char* previous;  // the key's JSON in the previous record, or nothing
    bool found_now;
    bool written;
  } cases[] = {
      {R"(,"sharedDriverPreserved":true)", false, true},
      {R"(,"sharedDriverPreserved":false)", true, false},
      {"", true, false},
      {R"(,"sharedDriverPreserved":"yes")", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.previous) + (c.found_now ? " found now" : " not found now"));
    Fixture f(true);
    f.context.previous_record = Json::parse(
        std::string(R"({"configOwned":false,"driverOwned":false,"instance":"ROOT\\ZELVANEVDD\\0000","version":"0.4.5")") +
        c.previous + "}");
    f.context.shared_driver_present = c.found_now;
    ASSERT_TRUE(f.run());
    Json record = Json::parse(f.system.fs.tree(kInstall)["zelvane-install.json"]);
    EXPECT_EQ(record["sharedDriverPreserved"], c.written);
  }
}

TEST(CommitInstallation, FirstInstallRecordsOnlyWhatThisRunMade) {
  struct Case {
    const char* name;
    bool shared_present;
    bool configured;
    DriverOutcome driver;
    bool config_owned, driver_owned, reboot, shared;
    std::vector<std::string> driver_calls;
  };
  const std::string configure = "configure_driver C:\\Program Files\\Zelvane\\0.4.5\\driver";
  const std::string install = "install_driver C:\\Program Files\\Zelvane\\0.4.5\\driver\\WbzVDD.inf";
  const Case cases[] = {
      {"made, no restart", false, true, {true, false}, true, true, false, false, {configure, install}},
      {"made, restart", false, false, {true, true}, false, true, true, false, {configure, install}},
      // A device that appeared in place between the search and the install is not ours.
      {"found in place", false, true, {false, false}, true, false, false, false, {configure, install}},
      {"shared device present", true, true, {true, false}, false, false, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(false);
    f.context.shared_driver_present = c.shared_present;
    f.system.configure_result = c.configured;
    f.system.driver_result = c.driver;
    ASSERT_TRUE(f.run());
    EXPECT_EQ(f.holds(kInstall), "new");
    EXPECT_EQ(f.context.config_owned, c.config_owned);
    EXPECT_EQ(f.context.driver_owned, c.driver_owned);
    EXPECT_EQ(f.context.reboot_required, c.reboot);
    std::vector<std::string> driver_calls(f.system.calls.begin(), f.system.calls.end() - 2);
    EXPECT_EQ(driver_calls, c.driver_calls);
    Json record = Json::parse(f.system.fs.tree(kInstall)["zelvane-install.json"]);
    EXPECT_EQ(record["configOwned"], c.config_owned);
    EXPECT_EQ(record["driverOwned"], c.driver_owned);
    EXPECT_EQ(record["sharedDriverPreserved"], c.shared);
  }
}

TEST(EnsureNoReparsePoints, ChecksThePathAndEveryParent) {
  testing::FakeFiles fs;
  fs.add_folder("C:\\a");
  fs.add_folder("C:\\a\\b");
  EXPECT_TRUE(ensure_no_reparse_points(fs, "C:\\a\\b"));
  fs.nodes["C:\\a"].attributes = 0x410;
  EXPECT_EQ(ensure_no_reparse_points(fs, "C:\\a\\b").error().message(),
            "Installation path contains a reparse point");
  Status missing = ensure_no_reparse_points(fs, "C:\\a\\gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code(), 2);
}

}  // namespace
}  // namespace zelvane::setup

/*
 * Runs update_shortcuts against an in-memory ShortcutSystem and compares the scripts it asks for,
 * in order, with the expected ones. The fake boils each script down to a line such as "remove
 * <link>" or "create <link>" and answers with an exit code from a table. Running a script does not
 * change which links exist, so that stays as the test set it.
 */
#include "bin/setup/flow/shortcuts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace zelvane::setup {
namespace {

const std::string kDesktop = "C:\\users\\Public\\Desktop";
const std::string kPrograms = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
const std::string kInstall = "C:\\Program Files\\Zelvane\\0.4.5";

// Scripts are recorded by kind and link; their exit codes come from a table.
class FakeShortcuts : public ShortcutSystem {
 public:
  std::string name = "Zelvane";
  std::set<std::string> links;
  std::vector<std::string> runs;
  std::map<std::string, std::uint32_t> exit_codes;  // by recorded line
  std::optional<Error> desktop_error;

  std::string product_name() override { return name; }
  Result<std::string> public_desktop_folder() override {
    if (desktop_error) return std::unexpected(*desktop_error);
    return kDesktop;
  }
  Result<std::string> common_programs_folder() override { return kPrograms; }
  bool exists(const std::string& path) override { return links.count(path) != 0; }
  Result<std::uint32_t> run_script(std::string_view script) override {
    std::string line;
    for (const std::string& link : all_links()) {
      // The quotes tie the match to a whole path as the script writes it. A script that names no
      // known link is recorded as an empty line, which matches no expected run.
      if (script.find("'" + link + "'") != std::string::npos) {
        line = (script.find("Remove-Item") != std::string::npos ? "remove " : "create ") + link;
      }
    }
    runs.push_back(line);
    auto it = exit_codes.find(line);
    return it == exit_codes.end() ? 0u : it->second;
  }

  static std::vector<std::string> all_links() {
    std::vector<std::string> out;
    for (const std::string& folder : {kDesktop, kPrograms}) {
      for (std::string_view n : kShortcutNames) out.push_back(folder + "\\" + std::string(n) + ".lnk");
    }
    return out;
  }
};

std::string d(std::string_view name) { return kDesktop + "\\" + std::string(name) + ".lnk"; }
std::string p(std::string_view name) { return kPrograms + "\\" + std::string(name) + ".lnk"; }

// The desktop folder comes before the Start menu, and in each folder the removals come before the
// creation. A link about to be created is not removed first. In the uninstall case remove wins
// over desktop, so nothing is created.
TEST(UpdateShortcuts, WhichScriptsRunForEachCall) {
  const struct {
    const char* name;
    std::string current;
    bool remove, desktop;
    std::vector<std::string> runs;
  } cases[] = {
      // The commit: Start menu made with the current name, everything else removed.
      {"commit", "泽韵台", false, false,
       {"remove " + d("Zelvane"), "remove " + d("泽韵台"), "remove " + d("澤韻臺"),
        "remove " + p("Zelvane"), "remove " + p("澤韻臺"), "create " + p("泽韵台")}},
      {"desktop box ticked", "泽韵台", false, true,
       {"remove " + d("Zelvane"), "remove " + d("澤韻臺"), "create " + d("泽韵台"),
        "remove " + p("Zelvane"), "remove " + p("澤韻臺"), "create " + p("泽韵台")}},
      {"uninstall", "Zelvane", true, true,
       {"remove " + d("Zelvane"), "remove " + d("泽韵台"), "remove " + d("澤韻臺"),
        "remove " + p("Zelvane"), "remove " + p("泽韵台"), "remove " + p("澤韻臺")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShortcuts s;
    s.name = c.current;
    // With each known link present, no removal is skipped for want of a file.
    for (const std::string& link : FakeShortcuts::all_links()) s.links.insert(link);
    ASSERT_TRUE(update_shortcuts(s, kInstall, c.remove, c.desktop));
    EXPECT_EQ(s.runs, c.runs);
  }
}

TEST(UpdateShortcuts, MissingShortcutsAreSkippedAndTheFirstFailureStops) {
  FakeShortcuts s;
  // The Start menu link carries the current name, so it is created anew without a removal; the
  // desktop one is an old name and goes.
  s.links = {d("澤韻臺"), p("Zelvane")};
  ASSERT_TRUE(update_shortcuts(s, kInstall, false, true));
  EXPECT_EQ(s.runs, (std::vector<std::string>{"remove " + d("澤韻臺"), "create " + d("Zelvane"),
                                              "create " + p("Zelvane")}));

  FakeShortcuts removal;
  // Two links exist, so a second removal would follow if the first failure did not stop the run.
  removal.links = {d("Zelvane"), d("泽韵台")};
  removal.exit_codes["remove " + d("Zelvane")] = 1;
  Status r = update_shortcuts(removal, kInstall, true, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Could not update application shortcut");
  EXPECT_EQ(removal.runs.size(), 1u);

  FakeShortcuts creation;
  creation.exit_codes["create " + d("Zelvane")] = 2;
  Status c = update_shortcuts(creation, kInstall, false, true);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "Could not create application shortcut");
  EXPECT_EQ(creation.runs.size(), 1u);

  // A link is there to remove, yet nothing runs: the folder error is returned before the first
  // script.
  FakeShortcuts folder;
  folder.links = {p("Zelvane")};
  folder.desktop_error = Error("no desktop");
  Status f = update_shortcuts(folder, kInstall, true, true);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message(), "no desktop");
  EXPECT_TRUE(folder.runs.empty());
}

}  // namespace
}  // namespace zelvane::setup

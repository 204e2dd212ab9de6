#include "bin/setup/staging/staging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bin/setup/files/fake_file_system.h"

namespace zelvane::setup {
namespace {

using ::testing::ElementsAre;

constexpr const char* kStage = "C:\\Program Files\\Zelvane\\.stage-17";
constexpr const char* kPrevious = "C:\\Program Files\\Zelvane\\0.4.5";
const std::string kTemplate = "<vdd_settings>\n  <monitors>\n    <count>3</count>\n  </monitors>\n</vdd_settings>";
const std::string kOldDefaultLf = "<vdd_settings>\n  <monitors>\n    <count>1</count>\n  </monitors>\n</vdd_settings>";

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class FakeChecks final : public StagingChecks {
 public:
  bool installed = true;
  Result<bool> points_at = true;
  Status catalog;
  std::vector<std::string> calls;

  bool virtual_display_installed() override {
    calls.push_back("installed");
    return installed;
  }
  Result<bool> vddpath_points_at(std::string_view folder) override {
    calls.push_back("points_at " + std::string(folder));
    return points_at;
  }
  Status verify_driver_catalog(std::string_view catalog_path) override {
    calls.push_back("catalog " + std::string(catalog_path));
    return catalog;
  }
};

// A small payload of the shape the installer carries: the template among the driver files and
// one path listed twice.
struct SmallPayload {
  std::vector<std::string> contents = {"MZ program", "icon", kTemplate, "catalog", "licence"};
  std::vector<PayloadFile> files() const {
    return {{"Zelvane.exe", bytes_of(contents[0])},
            {"Zelvane.ico", bytes_of(contents[1])},
            {"driver/vdd_settings.xml", bytes_of(contents[2])},
            {"driver/wbzvdd.cat", bytes_of(contents[3])},
            {"licenses/a/1/copyright", bytes_of(contents[4])},
            {"licenses/a/1/copyright", bytes_of(contents[4])}};
  }
};

std::string staged(const std::string& relative) { return std::string(kStage) + "\\" + relative; }
std::string previous(const std::string& relative) { return std::string(kPrevious) + "\\" + relative; }

TEST(StagePayload, AFirstInstallWritesEveryRowInOrderChecksTheCatalogAndCopiesTheInstaller) {
  SmallPayload payload;
  FakeFileSystem files;
  files.add_dir(kStage);
  FakeChecks checks;
  StagingRequest request{kStage};
  request.config_upgraded = true;  // whatever the caller left there
  ASSERT_TRUE(stage_payload(request, payload.files(), files, checks));
  EXPECT_THAT(files.writes, ElementsAre(staged("Zelvane.exe"), staged("Zelvane.ico"),
                                        staged("driver\\vdd_settings.xml"), staged("driver\\wbzvdd.cat"),
                                        staged("licenses\\a\\1\\copyright"), staged("licenses\\a\\1\\copyright")));
  EXPECT_EQ(files.content(staged("driver\\vdd_settings.xml")), kTemplate);
  EXPECT_EQ(files.content(staged("ZelvaneSetup.exe")), "the running installer");
  EXPECT_THAT(checks.calls, ElementsAre("catalog " + staged("driver\\wbzvdd.cat")));
  EXPECT_FALSE(request.config_upgraded);
}

TEST(StagePayload, AFileThatReadsBackChangedOrCannotBeWrittenEndsStaging) {
  SmallPayload payload;
  struct Case {
    const char* name;
    bool corrupt;
    std::string expected;
  };
  const Case cases[] = {
      {"one changed byte", true, "Payload integrity check failed"},
      {"a failing write", false, "There is not enough space on the disk. (os error 112)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem files;
    files.add_dir(kStage);
    const std::string bad = staged("Zelvane.ico");
    if (c.corrupt) {
      files.corrupt_reads.insert(bad);
    } else {
      files.failing_writes.emplace(bad, FakeFileSystem::os_error(112, "There is not enough space on the disk."));
    }
    FakeChecks checks;
    StagingRequest request{kStage};
    Status status = stage_payload(request, payload.files(), files, checks);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().chain_text(), c.expected);
    EXPECT_THAT(files.writes, ElementsAre(staged("Zelvane.exe"), bad));
    EXPECT_TRUE(checks.calls.empty());
    EXPECT_FALSE(files.content(staged("ZelvaneSetup.exe")));
  }
}

TEST(StagePayload, TheCatalogCheckAndTheInstallerCopyCanFail) {
  SmallPayload payload;
  FakeFileSystem files;
  files.add_dir(kStage);
  FakeChecks checks;
  checks.catalog = fail("Windows did not trust the original driver catalog; installation stopped");
  StagingRequest request{kStage};
  Status status = stage_payload(request, payload.files(), files, checks);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().chain_text(), "Windows did not trust the original driver catalog; installation stopped");
  EXPECT_FALSE(files.content(staged("ZelvaneSetup.exe")));

  FakeFileSystem no_self;
  no_self.add_dir(kStage);
  no_self.nodes.erase(no_self.program_path);
  FakeChecks ok;
  Status copy = stage_payload(request, payload.files(), no_self, ok);
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().os_code(), 2);
}

Json owned_record() { return Json{{"configOwned", true}, {"driverOwned", true}, {"version", "0.4.5"}}; }

struct DecisionCase {
  const char* name;
  std::optional<Json> record;
  bool installed;
  bool points_at;
  std::string old_content;
  bool upgraded;
  std::vector<std::string> checks_made;
};

TEST(StagePayload, AnUpdateUpgradesOnlyTheOwnedOldDefaultAndOtherwiseKeepsTheOldFile) {
  const std::string points = std::string("points_at ") + kPrevious;
  Json text_owned = owned_record();
  text_owned["driverOwned"] = "true";
  Json config_not_owned = owned_record();
  config_not_owned["configOwned"] = false;
  std::string count_two = kOldDefaultLf;
  count_two.replace(count_two.find("<count>1"), 8, "<count>2");
  const DecisionCase cases[] = {
      {"old default, CR LF", owned_record(), true, true, crlf(kOldDefaultLf), true, {"installed", points}},
      {"old default, LF", owned_record(), true, true, kOldDefaultLf, true, {"installed", points}},
      {"driverOwned as text", text_owned, true, true, kOldDefaultLf, false, {}},
      {"config not owned", config_not_owned, true, true, kOldDefaultLf, false, {}},
      {"record not an object", Json::array(), true, true, kOldDefaultLf, false, {}},
      {"no virtual display", owned_record(), false, true, kOldDefaultLf, false, {"installed"}},
      {"VDDPATH elsewhere", owned_record(), true, false, kOldDefaultLf, false, {"installed", points}},
      {"count 2", owned_record(), true, true, count_two, false, {"installed", points}},
      // The settings file an uninstall left for a device it did not own: kept as found.
      {"no record", std::nullopt, true, true, kOldDefaultLf, false, {}},
  };
  SmallPayload payload;
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem files;
    files.add_dir(kStage);
    files.add_file(previous("driver\\vdd_settings.xml"), c.old_content);
    FakeChecks checks;
    checks.installed = c.installed;
    checks.points_at = c.points_at;
    StagingRequest request{kStage, kPrevious, c.record};
    ASSERT_TRUE(stage_payload(request, payload.files(), files, checks));
    EXPECT_EQ(request.config_upgraded, c.upgraded);
    EXPECT_EQ(files.content(staged("driver\\vdd_settings.xml")), c.upgraded ? kTemplate : c.old_content);
    std::vector<std::string> expected_calls = c.checks_made;
    expected_calls.push_back("catalog " + staged("driver\\wbzvdd.cat"));
    EXPECT_EQ(checks.calls, expected_calls);
  }
}

TEST(StagePayload, AnUnreadableConfigurationLocationEndsAnUpdate) {
  SmallPayload payload;
  FakeFileSystem files;
  files.add_dir(kStage);
  files.add_file(previous("driver\\vdd_settings.xml"), kOldDefaultLf);
  FakeChecks checks;
  checks.points_at = std::unexpected(Error("The data type is not supported. (0x80070652)"));
  StagingRequest request{kStage, kPrevious, owned_record()};
  Status status = stage_payload(request, payload.files(), files, checks);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().chain_text(), "The data type is not supported. (0x80070652)");
}

TEST(StagePayload, WithoutAnOldFileTheTemplateStays) {
  SmallPayload payload;
  for (bool folder_of_that_name : {false, true}) {
    SCOPED_TRACE(folder_of_that_name);
    FakeFileSystem files;
    files.add_dir(kStage);
    files.add_dir(previous("driver"));
    if (folder_of_that_name) files.add_dir(previous("driver\\vdd_settings.xml"));
    FakeChecks checks;
    StagingRequest request{kStage, kPrevious, owned_record()};
    ASSERT_TRUE(stage_payload(request, payload.files(), files, checks));
    EXPECT_FALSE(request.config_upgraded);
    EXPECT_EQ(files.content(staged("driver\\vdd_settings.xml")), kTemplate);
    EXPECT_THAT(checks.calls, ElementsAre("catalog " + staged("driver\\wbzvdd.cat")));
  }
}

TEST(IsOldDefaultConfig, RecognisesOnlyTheTemplateWithCountOne) {
  const std::string twice = kTemplate + "<count>3</count>";
  std::string old_for_twice = twice;
  old_for_twice.replace(old_for_twice.find("<count>3"), 8, "<count>1");
  std::string missing = kTemplate;
  missing.replace(missing.find("<count>3"), 8, "<count>4");
  struct Case {
    const char* name;
    std::string existing;
    std::string settings_template;
    bool expected;
  };
  const Case cases[] = {
      {"LF", kOldDefaultLf, kTemplate, true},
      {"CR LF", crlf(kOldDefaultLf), kTemplate, true},
      {"CR LF template", kOldDefaultLf, crlf(kTemplate), true},
      {"count 2", "<vdd_settings>\n  <monitors>\n    <count>2</count>\n  </monitors>\n</vdd_settings>", kTemplate,
       false},
      {"the new template itself", kTemplate, kTemplate, false},
      {"a trailing blank", kOldDefaultLf + " ", kTemplate, false},
      {"a final line break", kOldDefaultLf + "\n", kTemplate, false},
      {"a lone CR stays", "<vdd_settings>\r  <monitors>\n    <count>1</count>\n  </monitors>\n</vdd_settings>",
       kTemplate, false},
      {"template holds the count twice", old_for_twice, twice, false},
      {"template lacks the count", missing, missing, false},
      {"invalid UTF-8 in the old file", kOldDefaultLf + "\xC0\xAF", kTemplate + "\xC0\xAF", false},
      {"invalid UTF-8 in the template", kOldDefaultLf, kTemplate + "\xFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_old_default_config(c.existing, c.settings_template), c.expected);
  }
}

TEST(NormalizeLineEndings, OnlyCrLfPairsBecomeLf) {
  EXPECT_EQ(normalize_line_endings("a\r\nb\rc\n\r\r\n"), "a\nb\rc\n\r\n");
  EXPECT_EQ(normalize_line_endings(""), "");
}

// The previous installation, with an extra file the user put there and nested folders.
FakeFileSystem previous_tree() {
  FakeFileSystem files;
  files.add_file(previous("Zelvane.exe"), "old program");
  files.add_file(previous("notes.txt"), "mine");
  files.add_file(previous("driver\\vdd_settings.xml"), kOldDefaultLf);
  files.add_file(previous("licenses\\a\\1\\copyright"), "text");
  return files;
}

TEST(CopyInstallationTree, CopiesEveryFileAndFolder) {
  FakeFileSystem files = previous_tree();
  ASSERT_TRUE(copy_installation_tree(files, kPrevious, kStage));
  for (const char* relative : {"Zelvane.exe", "notes.txt", "driver\\vdd_settings.xml", "licenses\\a\\1\\copyright"}) {
    SCOPED_TRACE(relative);
    ASSERT_TRUE(files.content(staged(relative)));
    EXPECT_EQ(files.content(staged(relative)), files.content(previous(relative)));
  }
}

TEST(CopyInstallationTree, AReparsePointAnywhereStopsTheCopy) {
  struct Case {
    const char* name;
    std::string reparse_at;
    bool stage_made;
  };
  const Case cases[] = {
      {"the source", kPrevious, false},
      {"above the source", "C:\\Program Files", false},
      {"a folder inside", previous("licenses\\a"), true},
      {"a file inside", previous("notes.txt"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem files = previous_tree();
    files.nodes.at(c.reparse_at).attributes |= kFileAttributeReparsePoint;
    Status status = copy_installation_tree(files, kPrevious, kStage);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().chain_text(), "Installation path contains a reparse point");
    EXPECT_EQ(files.nodes.contains(kStage), c.stage_made);
  }
}

TEST(CopyInstallationTree, TheFirstErrorEndsTheCopy) {
  FakeFileSystem unreadable = previous_tree();
  unreadable.unreadable_attributes.insert("C:\\Program Files\\Zelvane");
  Status attributes = copy_installation_tree(unreadable, kPrevious, kStage);
  ASSERT_FALSE(attributes);
  EXPECT_EQ(attributes.error().chain_text(), "Access is denied. (os error 5)");

  FakeFileSystem existing = previous_tree();
  existing.add_dir(kStage);
  Status made = copy_installation_tree(existing, kPrevious, kStage);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().os_code(), 183);
  EXPECT_FALSE(existing.content(staged("notes.txt")));
}

}  // namespace
}  // namespace zelvane::setup

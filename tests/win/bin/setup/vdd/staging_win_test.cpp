// Staging on Wine's file system, with the catalog checked by our stand-in powershell.exe (in the
// prefix's system folder, see run_in_prefix.sh): the stage holds every row and the uninstaller, the
// script names the staged catalog with its apostrophe intact, and exit code 2 stops staging.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bin/setup/core/powershell.h"
#include "bin/setup/files/file_tree.h"
#include "bin/setup/flow_win/registration_win.h"
#include "bin/setup/staging/staging.h"
#include "bin/setup/vdd/registry_port.h"
#include "bin/setup/win/powershell_runner.h"
#include "win/common/wide.h"

namespace zelvane::setup {
namespace {

using ::testing::ElementsAre;

std::string temp_folder() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, buffer);
  std::string path = win::utf8_from_wide(buffer, n);
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

std::string read_whole(const std::string& path) {
  std::ifstream in(win::wide_from_utf8(path).c_str(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stand-in's records: for each run, its arguments after the program (the command line and
// argv[0] are skipped).
std::vector<std::vector<std::string>> powershell_runs(const std::string& log) {
  std::vector<std::vector<std::string>> runs;
  std::ifstream in(win::wide_from_utf8(log).c_str(), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line == "--end--") {
      if (lines.size() >= 2) runs.emplace_back(lines.begin() + 2, lines.end());
      lines.clear();
    } else {
      lines.push_back(line);
    }
  }
  return runs;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class StagingUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_folder() + "\\zelvane-stage-" + std::to_string(GetCurrentProcessId());
    stage_ = root_ + "\\Bob's stage";
    log_ = root_ + "-powershell.log";
    ASSERT_TRUE(files_.create_dir_all(stage_));
    SetEnvironmentVariableW(L"ZELVANE_PS_LOG", win::wide_from_utf8(log_).c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"ZELVANE_PS_EXIT_CATALOG", nullptr);
    SetEnvironmentVariableW(L"ZELVANE_PS_LOG", nullptr);
    (void)remove_tree(files_, root_);
    DeleteFileW(win::wide_from_utf8(log_).c_str());
  }

  Status stage() {
    StagingRequest request{stage_};
    DriverStagingChecks checks(*registry_, runner_, [] { return false; });
    const std::vector<PayloadFile> payload = {{"Zelvane.exe", bytes_of(contents_[0])},
                                              {"driver/wbzvdd.cat", bytes_of(contents_[1])},
                                              {"licenses/a/1.0/copyright", bytes_of(contents_[2])}};
    return stage_payload(request, payload, files_, checks);
  }

  WinFileSystem files_;
  PowerShellRunner runner_;
  std::unique_ptr<RegistryPort> registry_ = make_windows_registry_port();
  std::vector<std::string> contents_ = {"program", "catalog", "licence"};
  std::string root_;
  std::string stage_;
  std::string log_;
};

TEST_F(StagingUnderWine, WritesTheStageAndHasTheStagedCatalogChecked) {
  Status status = stage();
  ASSERT_TRUE(status) << status.error().chain_text();
  EXPECT_EQ(read_whole(stage_ + "\\Zelvane.exe"), contents_[0]);
  EXPECT_EQ(read_whole(stage_ + "\\driver\\wbzvdd.cat"), contents_[1]);
  EXPECT_EQ(read_whole(stage_ + "\\licenses\\a\\1.0\\copyright"), contents_[2]);
  Result<std::string> self = files_.running_program_path();
  ASSERT_TRUE(self);
  EXPECT_EQ(read_whole(stage_ + "\\ZelvaneSetup.exe"), read_whole(*self));

  const std::string catalog = stage_ + "\\driver\\wbzvdd.cat";
  const std::vector<std::vector<std::string>> runs = powershell_runs(log_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_THAT(runs[0], ElementsAre("-NoProfile", "-NonInteractive", "-Command", catalog_check_script(catalog)));
  EXPECT_NE(runs[0][3].find("-LiteralPath '" + root_ + "\\Bob''s stage\\driver\\wbzvdd.cat'"), std::string::npos)
      << runs[0][3];
}

TEST_F(StagingUnderWine, ACatalogThatWindowsDoesNotTrustStopsStaging) {
  SetEnvironmentVariableW(L"ZELVANE_PS_EXIT_CATALOG", L"2");
  Status status = stage();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().chain_text(), "Windows did not trust the original driver catalog; installation stopped");
  EXPECT_EQ(GetFileAttributesW(win::wide_from_utf8(stage_ + "\\ZelvaneSetup.exe").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace zelvane::setup

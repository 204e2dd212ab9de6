// The payload as this build carries it, against the tree the build assembled in <build>/payload/.
#include "bin/setup/payload/payload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "bin/setup/files/fake_file_system.h"
#include "bin/setup/staging/staging.h"
#include "util/json.h"

namespace zelvane::setup {
namespace {

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> listed_rows() {
  std::vector<std::string> rows;
  std::ifstream in(ZELVANE_PAYLOAD_ROWS);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

std::string text_of(const PayloadFile& file) {
  return {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()};
}

TEST(PayloadFiles, AreTheAssembledTreeInTheListedOrder) {
  const std::vector<PayloadFile> payload = payload_files();
  const std::vector<std::string> rows = listed_rows();
  ASSERT_EQ(payload.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    EXPECT_EQ(payload[i].relative_path, rows[i]);
    EXPECT_EQ(text_of(payload[i]), read_whole(std::string(ZELVANE_PAYLOAD_DIR) + "/" + rows[i]));
  }
  EXPECT_EQ(text_of(payload[0]), read_whole(ZELVANE_SENDER_FILE));
}

TEST(PayloadFiles, PointIntoTheImageOnEveryCall) {
  const std::vector<PayloadFile> first = payload_files();
  const std::vector<PayloadFile> second = payload_files();
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].bytes.data(), second[i].bytes.data());
}

TEST(PayloadFiles, KeepTheHeadAndTheOrderOfTheLicenceRows) {
  const std::vector<PayloadFile> payload = payload_files();
  const std::vector<std::string_view> head = {
      "Zelvane.exe",        "Zelvane.ico",       "driver/WbzVDD.dll",
      "driver/WbzVDD.inf",  "driver/wbzvdd.cat", "driver/vdd_settings.xml",
      "licenses/Virtual-Display-Driver-MIT.txt", "THIRD_PARTY_NOTICES.txt",
      "LICENSE",            "driver/provenance.json"};
  ASSERT_GT(payload.size(), head.size() + 2);
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(payload[i].relative_path, head[i]);
  EXPECT_EQ(payload[payload.size() - 2].relative_path, "dependency-licenses.json");
  EXPECT_EQ(payload.back().relative_path, "provenance.json");

  // Between them: the texts directly in licenses/, then the libraries' folders, each in byte order.
  std::vector<std::string> texts, libraries;
  for (std::size_t i = head.size(); i + 2 < payload.size(); ++i) {
    const std::string path(payload[i].relative_path);
    ASSERT_TRUE(path.starts_with("licenses/")) << path;
    const bool in_folder = path.find('/', 9) != std::string::npos;
    if (in_folder) {
      libraries.push_back(path);
    } else {
      EXPECT_TRUE(libraries.empty()) << path << " comes after a library's folder";
      texts.push_back(path);
    }
  }
  EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
  EXPECT_TRUE(std::is_sorted(libraries.begin(), libraries.end()));
  // The driver's licence is one of the texts as well, the same bytes as its head row.
  auto again = std::find(texts.begin(), texts.end(), "licenses/Virtual-Display-Driver-MIT.txt");
  ASSERT_NE(again, texts.end());
  EXPECT_EQ(text_of(payload[head.size() + (again - texts.begin())]), text_of(payload[6]));
}

TEST(PayloadFiles, TheIndexFilesNameOnlyRowsOfThePayload) {
  const std::vector<PayloadFile> payload = payload_files();
  std::set<std::string> paths;
  for (const PayloadFile& file : payload) paths.emplace(file.relative_path);

  Result<Json> index = parse_json(text_of(payload[payload.size() - 2]));
  ASSERT_TRUE(index) << index.error().chain_text();
  ASSERT_TRUE(index->is_array());
  ASSERT_FALSE(index->empty());
  for (const Json& library : *index) {
    for (const char* key : {"name", "version", "license", "repository"}) {
      EXPECT_TRUE(library.contains(key) && library[key].is_string()) << key;
    }
    ASSERT_TRUE(library.contains("noticeFiles") && library["noticeFiles"].is_array());
    EXPECT_FALSE(library["noticeFiles"].empty());
    for (const Json& notice : library["noticeFiles"]) {
      EXPECT_TRUE(paths.contains(notice.get<std::string>())) << notice;
    }
  }

  Result<Json> provenance = parse_json(text_of(payload.back()));
  ASSERT_TRUE(provenance) << provenance.error().chain_text();
  for (const char* key : {"repository", "commit", "files"}) EXPECT_TRUE(provenance->contains(key)) << key;
  EXPECT_TRUE((*provenance)["files"].is_object());
}

class NoChecks final : public StagingChecks {
 public:
  bool virtual_display_installed() override { return false; }
  Result<bool> vddpath_points_at(std::string_view) override { return false; }
  Status verify_driver_catalog(std::string_view) override { return {}; }
};

TEST(StagePayload, TheStageOfAFirstInstallIsThePayloadTreeAndTheInstaller) {
  const std::vector<PayloadFile> payload = payload_files();
  const std::string stage = "C:\\Program Files\\Zelvane\\.stage-1";
  FakeFileSystem files;
  files.add_dir(stage);
  NoChecks checks;
  StagingRequest request{stage};
  ASSERT_TRUE(stage_payload(request, payload, files, checks));

  std::vector<std::string> expected_writes;
  std::set<std::string> expected_files = {stage + "\\ZelvaneSetup.exe", files.program_path};
  for (const std::string& row : listed_rows()) {
    std::string path = stage + "\\" + row;
    std::replace(path.begin(), path.end(), '/', '\\');
    expected_writes.push_back(path);
    expected_files.insert(path);
    EXPECT_EQ(files.content(path), read_whole(std::string(ZELVANE_PAYLOAD_DIR) + "/" + row)) << row;
  }
  EXPECT_EQ(files.writes, expected_writes);
  std::set<std::string> present;
  for (const auto& [path, node] : files.nodes) {
    if (!node.directory) present.insert(path);
  }
  EXPECT_EQ(present, expected_files);
  EXPECT_FALSE(request.config_upgraded);
}

}  // namespace
}  // namespace zelvane::setup

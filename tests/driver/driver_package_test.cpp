// The driver package that the build hands to the installer (<build>/driver): the stand-in from
// driver/, or the real package named at configure time. Both must carry what the installer and
// the sender rely on.
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "text/utf16.h"
#include "util/json.h"
#include "win/driver/driver_package.h"
#include "win/monitors/display_rules.h"

namespace zelvane::driver {
namespace {

std::string read_file(std::string_view name) {
  std::ifstream in(std::string(ZELVANE_DRIVER_DIR) + "/" + std::string(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

std::vector<std::string> split_commas(std::string_view s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ',') {
      parts.push_back(trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  return parts;
}

// Sections (lower-cased names) of key/value lines, comments after ';' dropped.
using Inf = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

Inf parse_inf(const std::string& text) {
  Inf inf;
  std::string section;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (line[i] == ';' && !quoted) {
        line.resize(i);
        break;
      }
    }
    line = trim(line);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      section = lower(trim(line.substr(1, line.size() - 2)));
      inf[section];
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      inf[section].emplace_back(line, "");
    } else {
      inf[section].emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
  }
  return inf;
}

std::string inf_value(const Inf& inf, const std::string& section, std::string_view key) {
  auto it = inf.find(section);
  if (it == inf.end()) return {};
  for (const auto& [k, v] : it->second) {
    if (lower(k) == lower(key)) return v;
  }
  return {};
}

TEST(DriverPackage, InfIsUtf16WithBomAndDeclaresTheDisplayClassCatalogAndOneX64Model) {
  const std::string bytes = read_file(kInfFile);
  ASSERT_GE(bytes.size(), 2u);
  ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::u16string units;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  const Inf inf = parse_inf(utf8_from_utf16(units));

  EXPECT_EQ(lower(inf_value(inf, "version", "Class")), "display");
  EXPECT_EQ(lower(inf_value(inf, "version", "ClassGuid")), "{4d36e968-e325-11ce-bfc1-08002be10318}");
  EXPECT_EQ(lower(inf_value(inf, "version", "CatalogFile")), lower(kCatalogFile));

  ASSERT_EQ(inf.count("manufacturer"), 1u);
  const auto& makers = inf.at("manufacturer");
  ASSERT_EQ(makers.size(), 1u);
  const std::vector<std::string> decoration = split_commas(makers[0].second);
  ASSERT_EQ(decoration.size(), 2u) << makers[0].second;
  EXPECT_EQ(lower(decoration[1]), "ntamd64");
  const std::string models = lower(decoration[0]) + ".ntamd64";
  ASSERT_EQ(inf.count(models), 1u) << models;
  ASSERT_EQ(inf.at(models).size(), 1u);

  std::vector<std::string> ids = split_commas(inf.at(models)[0].second);
  ids.erase(ids.begin());  // the install section
  std::vector<std::string> lowered;
  for (const std::string& id : ids) lowered.push_back(lower(id));
  EXPECT_EQ(lowered, (std::vector<std::string>{"root\\wbzvdd", "wbzvdd"}));
  EXPECT_TRUE(win::is_driver_hardware_id(ids));
  EXPECT_TRUE(win::is_driver_hardware_id({std::string(kDeviceHardwareId)}));
}

// Leaf elements as "path/to/leaf" = text, in document order; comments and the declaration
// skipped. Enough for the settings template, which has no attributes on its elements.
std::vector<std::pair<std::string, std::string>> xml_leaves(std::string_view xml) {
  std::vector<std::pair<std::string, std::string>> leaves;
  std::vector<std::string> open;
  std::size_t i = 0;
  std::string text;
  while (i < xml.size()) {
    if (xml.substr(i, 4) == "<!--") {
      i = xml.find("-->", i);
      if (i == std::string_view::npos) break;
      i += 3;
    } else if (xml.substr(i, 2) == "<?") {
      i = xml.find("?>", i);
      if (i == std::string_view::npos) break;
      i += 2;
    } else if (xml[i] == '<') {
      const std::size_t end = xml.find('>', i);
      if (end == std::string_view::npos) break;
      const std::string_view tag = xml.substr(i + 1, end - i - 1);
      if (tag.starts_with("/")) {
        std::string path;
        for (const std::string& name : open) path += (path.empty() ? "" : "/") + name;
        // Only an element without children has text that is not layout white space.
        if (text.find_first_not_of(" \t\n") != std::string::npos) leaves.emplace_back(path, text);
        if (!open.empty()) open.pop_back();
      } else {
        open.emplace_back(tag);
      }
      text.clear();
      i = end + 1;
    } else {
      text.push_back(xml[i++]);
    }
  }
  return leaves;
}

TEST(DriverPackage, SettingsTemplateHasTheThreeMonitorValuesInLfForm) {
  const std::string xml = read_file(kSettingsFile);
  ASSERT_FALSE(xml.empty());
  EXPECT_EQ(xml.find('\r'), std::string::npos);
  EXPECT_NE(xml.back(), '\n');
  const std::size_t first = xml.find(kSettingsMonitorCount);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(xml.find(kSettingsMonitorCount, first + 1), std::string::npos);
  EXPECT_TRUE(xml.starts_with("<?xml"));

  using Leaves = std::vector<std::pair<std::string, std::string>>;
  Leaves expected = {{"vdd_settings/monitors/count", "3"},
                     {"vdd_settings/gpu/friendlyname", "default"}};
  for (const char* rate : {"60", "90", "120", "144", "165", "244"}) {
    expected.emplace_back("vdd_settings/global/g_refresh_rate", rate);
  }
  for (const auto& [w, h] : std::vector<std::pair<const char*, const char*>>{
           {"800", "600"}, {"1366", "768"}, {"1920", "1080"}, {"2560", "1440"}, {"3840", "2160"}}) {
    expected.emplace_back("vdd_settings/resolutions/resolution/width", w);
    expected.emplace_back("vdd_settings/resolutions/resolution/height", h);
    expected.emplace_back("vdd_settings/resolutions/resolution/refresh_rate", "30");
  }
  for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
           {"CustomEdid", "false"}, {"PreventSpoof", "false"}, {"EdidCeaOverride", "false"},
           {"HardwareCursor", "true"}, {"SDR10bit", "false"}, {"HDRPlus", "false"},
           {"logging", "false"}, {"debuglogging", "false"}}) {
    expected.emplace_back(std::string("vdd_settings/options/") + name, value);
  }
  EXPECT_EQ(xml_leaves(xml), expected);
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char* const kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  return hex;
}

TEST(DriverPackage, ProvenanceHashesEveryFileAndNamesThePlaceholders) {
  Result<Json> doc = parse_json(read_file(kProvenanceFile));
  ASSERT_TRUE(doc.has_value()) << doc.error().chain_text();
  const Json& hashes = json_get(*doc, "sha256");
  for (std::string_view file : {kLibraryFile, kInfFile, kCatalogFile, kSettingsFile}) {
    const std::optional<std::string> listed = json_string(hashes, file);
    ASSERT_TRUE(listed.has_value()) << file;
    EXPECT_EQ(*listed, sha256_hex(read_file(file))) << file;
  }
  // A placeholder file must be declared as one, so nobody ships it believing it real.
  const Json& placeholders = json_get(*doc, "placeholders");
  for (std::string_view file : {kLibraryFile, kCatalogFile}) {
    const bool is_placeholder = read_file(file).starts_with("PLACEHOLDER");
    bool declared = false;
    if (placeholders.is_array()) {
      for (const Json& p : placeholders) declared |= p.is_string() && p.get<std::string>() == file;
    }
    EXPECT_EQ(declared, is_placeholder) << file;
  }
}

}  // namespace
}  // namespace zelvane::driver

#include "win/ui/preferences.h"
#include "util/json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

namespace zelvane {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder per test, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("zelvane-ui-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Preferences sample_record() {
  Preferences p;
  p.device_options["b-tablet"] = {.extend = false, .quality = 85};
  p.device_options["A-phone"] = {.extend = true, .quality = 45};
  p.credentials["b-tablet"] = "01ab";
  p.background_notice_seen = true;
  p.install_connected = true;
  p.language = "zh-Hant";
  p.pins["b-tablet"] = std::string(64, 'F');
  p.pins["Z"] = "0A";
  return p;
}

TEST(PreferencesFormat, DefaultRecordIsTheGoldenTenLineFile) {
  const std::string golden = read_file(fs::path(ZELVANE_UI_FIXTURES) / "default_preferences.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(write_preferences(Preferences{}), golden);
  EXPECT_EQ(std::count(golden.begin(), golden.end(), '\n'), 9);  // ten lines, no final newline
  auto read = read_preferences(golden);
  ASSERT_TRUE(read) << read.error().chain_text();
  EXPECT_EQ(*read, Preferences{});
}

TEST(PreferencesFormat, FullRecordLayoutKeyOrderAndRoundTrip) {
  // Upper-case ids sort before lower-case ones: maps are in byte order.
  const std::string expected =
      "{\n"
      "  \"device_options\": {\n"
      "    \"A-phone\": {\n"
      "      \"extend\": true,\n"
      "      \"quality\": 45\n"
      "    },\n"
      "    \"b-tablet\": {\n"
      "      \"extend\": false,\n"
      "      \"quality\": 85\n"
      "    }\n"
      "  },\n"
      "  \"credentials\": {\n"
      "    \"b-tablet\": \"01ab\"\n"
      "  },\n"
      "  \"background_notice_seen\": true,\n"
      "  \"install_seen\": false,\n"
      "  \"install_hidden\": false,\n"
      "  \"install_connected\": true,\n"
      "  \"language\": \"zh-Hant\",\n"
      "  \"pins\": {\n"
      "    \"Z\": \"0A\",\n"
      "    \"b-tablet\": \"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\"\n"
      "  }\n"
      "}";
  const Preferences p = sample_record();
  EXPECT_EQ(write_preferences(p), expected);
  auto read = read_preferences(expected);
  ASSERT_TRUE(read) << read.error().chain_text();
  EXPECT_EQ(*read, p);
}

TEST(PreferencesFormat, StringsEscapeOnlyWhatJsonNeedsAndKeepUtf8) {
  Preferences p;
  p.language = "q\"b\\n\n\t\x01\x7f 泽韵台";
  p.pins["manual:[fe80::1]:9014"] = "é";
  const std::string text = write_preferences(p);
  EXPECT_NE(text.find(R"("language": "q\"b\\n\n\t\u0001)" "\x7f" " 泽韵台\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"manual:[fe80::1]:9014\": \"é\""), std::string::npos);
  auto read = read_preferences(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, p);
}

TEST(PreferencesFormat, InvalidUtf8IsWrittenReadably) {
  // A device id with bytes that are not UTF-8 must not make the whole file unreadable.
  Preferences p;
  p.language = "en";
  p.pins[std::string("dev\xff", 4)] = "AB";
  auto read = read_preferences(write_preferences(p));
  ASSERT_TRUE(read) << read.error().chain_text();
  EXPECT_EQ(read->pins.begin()->first, "dev\xEF\xBF\xBD");
  EXPECT_EQ(read->pins.begin()->second, "AB");
}

constexpr std::string_view kMinimal = R"({"language": "en", "pins": {}})";

struct ReadCase {
  const char* name;
  std::string text;
  bool ok;
};

class PreferencesRead : public testing::TestWithParam<ReadCase> {};

TEST_P(PreferencesRead, AcceptsOrRejectsWholeFile) {
  auto read = read_preferences(GetParam().text);
  EXPECT_EQ(read.has_value(), GetParam().ok) << (read ? "accepted" : read.error().chain_text());
}

std::string with_options(std::string_view options) {
  return R"({"language": "", "pins": {}, "device_options": {"d": )" + std::string(options) + "}}";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreferencesRead,
    testing::Values(
        ReadCase{"minimal", std::string(kMinimal), true},
        ReadCase{"empty_object", "{}", false},
        ReadCase{"missing_pins", R"({"language": "en"})", false},
        ReadCase{"missing_language", R"({"pins": {}})", false},
        ReadCase{"keys_are_case_sensitive", R"({"Language": "en", "pins": {}})", false},
        ReadCase{"any_key_order", R"({"pins": {}, "install_seen": true, "language": "x"})", true},
        ReadCase{"unknown_key_any_value",
                 R"({"extra": {"a": [1, null, {"b": 1.5e3}], "c": "d"}, "language": "en", "pins": {}, "n": null})", true},
        ReadCase{"repeated_unknown_key", R"({"x": 1, "x": 2, "language": "en", "pins": {}})", true},
        ReadCase{"repeated_field", R"({"language": "en", "language": "zh", "pins": {}})", false},
        ReadCase{"repeated_map_field", R"({"language": "en", "pins": {}, "pins": {}})", false},
        ReadCase{"null_language", R"({"language": null, "pins": {}})", false},
        ReadCase{"null_pins", R"({"language": "en", "pins": null})", false},
        ReadCase{"null_flag", R"({"language": "en", "pins": {}, "install_seen": null})", false},
        ReadCase{"number_flag", R"({"language": "en", "pins": {}, "install_seen": 0})", false},
        ReadCase{"pins_as_array", R"({"language": "en", "pins": []})", false},
        ReadCase{"pin_not_text", R"({"language": "en", "pins": {"a": 1}})", false},
        ReadCase{"credential_null", R"({"language": "en", "pins": {}, "credentials": {"a": null}})", false},
        ReadCase{"language_number", R"({"language": 1, "pins": {}})", false},
        ReadCase{"bom", "\xEF\xBB\xBF" + std::string(kMinimal), false},
        ReadCase{"leading_whitespace", " \t\r\n" + std::string(kMinimal), true},
        ReadCase{"trailing_whitespace", std::string(kMinimal) + "\n\r\t ", true},
        ReadCase{"trailing_text", std::string(kMinimal) + " x", false},
        ReadCase{"second_value", std::string(kMinimal) + "{}", false},
        ReadCase{"truncated", std::string(kMinimal.substr(0, kMinimal.size() - 1)), false},
        ReadCase{"empty_file", "", false},
        ReadCase{"top_level_string", R"("en")", false},
        ReadCase{"top_level_null", "null", false},
        ReadCase{"invalid_utf8_in_string", "{\"language\": \"\xff\", \"pins\": {}}", false},
        ReadCase{"array_form", R"([{}, {}, false, false, false, false, "en", {}])", true},
        ReadCase{"array_seven", R"([{}, {}, false, false, false, false, "en"])", false},
        ReadCase{"array_nine", R"([{}, {}, false, false, false, false, "en", {}, 1])", false},
        ReadCase{"array_wrong_order", R"([{}, {}, false, false, false, "en", false, {}])", false},
        ReadCase{"array_empty", "[]", false},
        ReadCase{"quality_0", with_options(R"({"extend": true, "quality": 0})"), true},
        ReadCase{"quality_255", with_options(R"({"extend": true, "quality": 255})"), true},
        ReadCase{"quality_45", with_options(R"({"extend": false, "quality": 45})"), true},
        ReadCase{"quality_300", with_options(R"({"extend": true, "quality": 300})"), false},
        ReadCase{"quality_minus_1", with_options(R"({"extend": true, "quality": -1})"), false},
        ReadCase{"quality_60_0", with_options(R"({"extend": true, "quality": 60.0})"), false},
        ReadCase{"quality_1e2", with_options(R"({"extend": true, "quality": 1e2})"), false},
        ReadCase{"quality_text", with_options(R"({"extend": true, "quality": "60"})"), false},
        ReadCase{"quality_huge", with_options(R"({"extend": true, "quality": 99999999999999999999999})"), false},
        ReadCase{"options_missing_quality", with_options(R"({"extend": true})"), false},
        ReadCase{"options_missing_extend", with_options(R"({"quality": 60})"), false},
        ReadCase{"options_repeated_field", with_options(R"({"extend": true, "extend": false, "quality": 60})"), false},
        ReadCase{"options_unknown_key", with_options(R"({"fps": [60], "quality": 60, "extend": true})"), true},
        ReadCase{"options_array", with_options("[false, 30]"), true},
        ReadCase{"options_array_short", with_options("[false]"), false},
        ReadCase{"options_array_long", with_options("[false, 30, 1]"), false},
        ReadCase{"options_null", with_options("null"), false},
        ReadCase{"options_extend_number", with_options(R"({"extend": 1, "quality": 60})"), false}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(PreferencesReadValues, ArrayFormReadsLikeObjectForm) {
  auto from_array = read_preferences(R"([{"d": [false, 30]}, {"d": "ab"}, true, false, true, false, "en", {"d": "P"}])");
  auto from_object = read_preferences(
      R"({"device_options": {"d": {"extend": false, "quality": 30}}, "credentials": {"d": "ab"},
          "background_notice_seen": true, "install_seen": false, "install_hidden": true,
          "install_connected": false, "language": "en", "pins": {"d": "P"}})");
  ASSERT_TRUE(from_array) << from_array.error().chain_text();
  ASSERT_TRUE(from_object) << from_object.error().chain_text();
  EXPECT_EQ(*from_array, *from_object);
  EXPECT_EQ(from_array->device_options.at("d"), (DeviceOptions{.extend = false, .quality = 30}));
  EXPECT_TRUE(from_array->install_hidden);
}

TEST(PreferencesReadValues, RepeatedMapKeyKeepsItsLastValue) {
  auto read = read_preferences(
      R"({"language": "en", "pins": {"a": "1", "b": "2", "a": "3"},
          "device_options": {"d": [true, 30], "d": {"extend": false, "quality": 85}}})");
  ASSERT_TRUE(read) << read.error().chain_text();
  EXPECT_EQ(read->pins, (std::map<std::string, std::string>{{"a", "3"}, {"b", "2"}}));
  EXPECT_EQ(read->device_options.at("d"), (DeviceOptions{.extend = false, .quality = 85}));
}

TEST(PreferencesReadValues, UnknownKeyIsDroppedAndOddQualityKeptOnRewrite) {
  auto read = read_preferences(
      R"({"future": {"x": 1}, "language": "zh-Hans", "pins": {}, "device_options": {"d": [true, 45]}})");
  ASSERT_TRUE(read);
  const std::string rewritten = write_preferences(*read);
  EXPECT_EQ(rewritten.find("future"), std::string::npos);
  EXPECT_NE(rewritten.find("\"quality\": 45"), std::string::npos);
  EXPECT_NE(rewritten.find("\"language\": \"zh-Hans\""), std::string::npos);
}

TEST(PreferencesReadValues, DeepNestingFailsWithoutCrashing) {
  const std::string deep = R"({"language": "en", "pins": {}, "x": )" + std::string(100000, '[') +
                           std::string(100000, ']') + "}";
  EXPECT_FALSE(read_preferences(deep));
  const std::string shallow = R"({"language": "en", "pins": {}, "x": )" + std::string(50, '[') +
                              std::string(50, ']') + "}";
  EXPECT_TRUE(read_preferences(shallow));
  // The limit itself: 128 levels with the outer object read, 129 do not, as with parse_json.
  struct Case {
    std::size_t levels;
    bool read;
  };
  for (const Case& c : {Case{128, true}, Case{129, false}}) {
    const std::string text = R"({"language": "en", "pins": {}, "x": )" +
                             std::string(c.levels - 1, '[') + std::string(c.levels - 1, ']') + "}";
    EXPECT_EQ(read_preferences(text).has_value(), c.read) << c.levels;
    EXPECT_EQ(parse_json(text).has_value(), c.read) << c.levels;
  }
}

TEST(PreferencesReadValues, OptionsForAbsentDeviceAreExtendBalanced) {
  Preferences p;
  p.device_options["a"] = {.extend = false, .quality = 30};
  EXPECT_EQ(options_for(p, "a"), (DeviceOptions{.extend = false, .quality = 30}));
  EXPECT_EQ(options_for(p, "b"), (DeviceOptions{.extend = true, .quality = 60}));
}

TEST(PreferencesPath, LocalAppDataTempFolderAndEmptyValue) {
  const fs::path temp = fs::path("tmp") / "t";
  EXPECT_EQ(preferences_path_from(fs::path("base"), temp), fs::path("base") / "Dravilen" / "preferences.json");
  EXPECT_EQ(preferences_path_from(std::nullopt, temp), temp / "Dravilen" / "preferences.json");
  // Set but empty: relative to the current folder.
  const fs::path relative = preferences_path_from(fs::path(), temp);
  EXPECT_EQ(relative, fs::path("Dravilen") / "preferences.json");
  EXPECT_TRUE(relative.is_relative());
}

TEST(PreferencesFile, SaveCreatesFolderReplacesAndLoadsBack) {
  TempFolder dir;
  const fs::path path = dir.path() / "a" / "Dravilen" / "preferences.json";
  EXPECT_EQ(load_preferences_from(path), Preferences{});  // no file: defaults

  Preferences first;
  first.language = "en";
  ASSERT_TRUE(save_preferences_to(path, first, system_file_ops()));
  EXPECT_EQ(read_file(path), write_preferences(first));

  const Preferences second = sample_record();
  ASSERT_TRUE(save_preferences_to(path, second, system_file_ops()));
  EXPECT_EQ(read_file(path), write_preferences(second));
  EXPECT_EQ(load_preferences_from(path), second);
  EXPECT_FALSE(fs::exists(fs::path(path) += ".tmp"));
}

TEST(PreferencesFile, UnreadableFileLoadsAsDefaultsAndIsLeftAlone) {
  TempFolder dir;
  const fs::path path = dir.path() / "preferences.json";
  const std::string bad = "\xEF\xBB\xBF" + std::string(kMinimal);
  write_file(path, bad);
  EXPECT_EQ(load_preferences_from(path), Preferences{});
  EXPECT_EQ(read_file(path), bad);
  write_file(path, R"({"language": "zh", "install_seen": true, "pins": {"d": "AA"}})");
  Preferences loaded = load_preferences_from(path);
  EXPECT_EQ(loaded.language, "zh");
  EXPECT_TRUE(loaded.install_seen);
  EXPECT_EQ(loaded.pins.at("d"), "AA");
}

// An unreadable file is replaced at the next save; what it held stays in a copy beside it. A
// readable or missing file leaves no copy.
TEST(PreferencesFile, UnreadableFileIsKeptAsideBeforeTheNextSaveReplacesIt) {
  TempFolder dir;
  const fs::path path = dir.path() / "preferences.json";
  const fs::path copy = unreadable_copy_path(path);
  EXPECT_EQ(copy.filename(), "preferences.json.unreadable");

  load_preferences_from(path);
  EXPECT_FALSE(fs::exists(copy));
  const std::string bad = R"({"language": "zh", "pins": {"d": "AA"}, "pins": {}})";  // a repeated field
  write_file(path, bad);
  EXPECT_EQ(load_preferences_from(path), Preferences{});
  ASSERT_TRUE(save_preferences_to(path, sample_record(), system_file_ops()));
  EXPECT_EQ(read_file(copy), bad);
  EXPECT_EQ(load_preferences_from(path), sample_record());
  EXPECT_EQ(read_file(copy), bad);  // a good file does not touch the copy

  write_file(path, "");  // nothing to keep
  fs::remove(copy);
  load_preferences_from(path);
  EXPECT_FALSE(fs::exists(copy));
}

// The failure paths of a save: whichever step fails, the old file keeps its content and no
// temporary file stays behind.
TEST(PreferencesFile, FailedSaveLeavesOldFileIntact) {
  TempFolder dir;
  const fs::path path = dir.path() / "preferences.json";
  const fs::path temp = fs::path(path) += ".tmp";
  const std::string old_content = write_preferences(sample_record());
  const FileReplaceOps& real = system_file_ops();

  FileReplaceOps interrupted = real;  // half the bytes reach the disk, then the write fails
  interrupted.write_new = [&](const fs::path& p, std::string_view bytes) -> Status {
    EXPECT_EQ(p, temp);
    write_file(p, bytes.substr(0, bytes.size() / 2));
    return fail("disk full");
  };
  FileReplaceOps move_fails = real;
  move_fails.replace = [](const fs::path&, const fs::path&) -> Status { return fail("sharing violation"); };

  for (const FileReplaceOps* ops : {&interrupted, &move_fails}) {
    write_file(path, old_content);
    auto saved = save_preferences_to(path, Preferences{}, *ops);
    ASSERT_FALSE(saved);
    EXPECT_EQ(read_file(path), old_content);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(load_preferences_from(path), sample_record());
  }

  // A real failure: the temporary name is taken by a folder, so it cannot be created.
  write_file(path, old_content);
  fs::create_directory(temp);
  auto saved = save_preferences_to(path, Preferences{}, real);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().cause() != nullptr && saved.error().cause()->is_io()) << saved.error().chain_text();
  EXPECT_EQ(read_file(path), old_content);
}

}  // namespace
}  // namespace zelvane

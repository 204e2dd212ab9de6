#include "bin/setup/core/install_record.h"

#include <gtest/gtest.h>

#include "bin/setup/core/names.h"

namespace zelvane::setup {
namespace {

TEST(InstallRecord, WrittenFormIsExactBytes) {
  const std::string text = install_record_text({.config_owned = true,
                                                .driver_owned = false,
                                                .shared_driver_preserved = true,
                                                .version = std::string(INSTALLER_VERSION)});
  EXPECT_EQ(text,
            "{\n"
            "  \"configOwned\": true,\n"
            "  \"driverOwned\": false,\n"
            "  \"instance\": \"ROOT\\\\ZELVANEVDD\\\\0000\",\n"
            "  \"sharedDriverPreserved\": true,\n"
            "  \"version\": \"0.4.5\"\n"
            "}");
  // What is written reads back and is this installer's.
  auto read = check_install_record(text);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_TRUE(record_matches_this_installer(*read));
  EXPECT_EQ((*read)["instance"], OWNED_INSTANCE_ID);
}

TEST(InstallRecord, ReadChecks) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"complete", R"({"configOwned":false,"driverOwned":true,"instance":"ROOT\\ZELVANEVDD\\0000","sharedDriverPreserved":false,"version":"0.4.5"})", nullptr},
      {"no sharedDriverPreserved", R"({"configOwned":false,"driverOwned":true,"instance":"ROOT\\ZELVANEVDD\\0000","version":"0.4.5"})", nullptr},
      {"extra key", R"({"configOwned":true,"driverOwned":true,"instance":"ROOT\\ZELVANEVDD\\0000","version":"1.0.0","note":[1,2]})", nullptr},
      {"driverOwned as a string", R"({"configOwned":true,"driverOwned":"true","instance":"ROOT\\ZELVANEVDD\\0000","version":"0.4.5"})", "Invalid installation ownership record"},
      {"configOwned missing", R"({"driverOwned":true,"instance":"ROOT\\ZELVANEVDD\\0000","version":"0.4.5"})", "Invalid installation ownership record"},
      {"other instance", R"({"configOwned":true,"driverOwned":true,"instance":"ROOT\\ZELVANEVDD\\0001","version":"0.4.5"})", "Invalid installation ownership record"},
      {"instance in other case", R"({"configOwned":true,"driverOwned":true,"instance":"root\\zelvanevdd\\0000","version":"0.4.5"})", "Invalid installation ownership record"},
      {"instance not a string", R"({"configOwned":true,"driverOwned":true,"instance":0,"version":"0.4.5"})", "Invalid installation ownership record"},
      {"not an object", R"(["ROOT\\ZELVANEVDD\\0000"])", "Invalid installation ownership record"},
      {"a string", R"("ROOT\\ZELVANEVDD\\0000")", "Invalid installation ownership record"},
      {"version missing", R"({"configOwned":true,"driverOwned":true,"instance":"ROOT\\ZELVANEVDD\\0000"})", "Missing installation version"},
      {"version a number", R"({"configOwned":true,"driverOwned":true,"instance":"ROOT\\ZELVANEVDD\\0000","version":45})", "Missing installation version"},
      {"version of two parts", R"({"configOwned":true,"driverOwned":true,"instance":"ROOT\\ZELVANEVDD\\0000","version":"0.4"})", "Invalid installation version"},
      {"version with a word", R"({"configOwned":true,"driverOwned":true,"instance":"ROOT\\ZELVANEVDD\\0000","version":"0.4.beta"})", "invalid digit found in string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = check_install_record(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(record.has_value()) << record.error().message();
      EXPECT_TRUE(record->is_object());
    } else {
      ASSERT_FALSE(record.has_value());
      EXPECT_EQ(record.error().chain_text(), c.error);
    }
  }
}

TEST(InstallRecord, UnreadableJsonCarriesTheReadersMessage) {
  for (const char* text : {"", "{", "{\"configOwned\":tru}", "\xff"}) {
    SCOPED_TRACE(text);
    auto record = check_install_record(text);
    ASSERT_FALSE(record.has_value());
    EXPECT_NE(record.error().message(), "Invalid installation ownership record");
    EXPECT_FALSE(record.error().message().empty());
  }
}

TEST(InstallRecord, OnlyThisVersionsRecordMatchesForUninstall) {
  struct Case {
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {R"({"configOwned":true,"driverOwned":true,"instance":"ROOT\\ZELVANEVDD\\0000","version":"0.4.5"})", true},
      {R"({"configOwned":true,"driverOwned":true,"instance":"ROOT\\ZELVANEVDD\\0000","version":"0.4.4"})", false},
      // Equal as numbers, not as text.
      {R"({"configOwned":true,"driverOwned":true,"instance":"ROOT\\ZELVANEVDD\\0000","version":"+0.4.5"})", false},
      {R"({"configOwned":true,"driverOwned":true,"instance":"ROOT\\ZELVANEVDD\\0000","version":"0.04.5"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto record = check_install_record(c.text);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record_matches_this_installer(*record), c.matches);
  }
}

}  // namespace
}  // namespace zelvane::setup

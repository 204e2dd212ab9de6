/*
 * Checks the two pure parts of registration: turning a raw registry buffer into a verified install
 * folder, and building the values of the uninstall entry. The location check gets its file system
 * and its program folder from the caller, so a fake disk and a fixed root decide each outcome
 * here.
 */
#include "bin/setup/flow/registration.h"

#include <gtest/gtest.h>

#include "fake_setup_system.h"

namespace zelvane::setup {
namespace {

using testing::FakeFiles;

// Passed as a callable, so the check asks for the root itself. The root is on drive C, which is
// why the row on drive D is refused although that folder exists.
Result<std::string> program_files() { return std::string("C:\\Program Files"); }

TEST(RegisteredLocation, ChecksAndReturnsTheCanonicalFolder) {
  const struct {
    std::u16string value;
    std::string result;  // the folder, or the error's chain
    bool ok;
  } cases[] = {
      {u"C:\\Program Files\\Zelvane\\0.4.5", "C:\\Program Files\\Zelvane\\0.4.5", true},
      // Separators of any kind and number, a lower-case drive: one canonical form comes back, so
      // the running-program check later compares against a backslash path.
      {u"c:/Program Files//Zelvane/0.4.5/", "C:\\Program Files\\Zelvane\\0.4.5", true},
      {u"C:\\Program Files\\Zelvane\\+0.4.5", "C:\\Program Files\\Zelvane\\+0.4.5", true},
      {u"C:\\Program Files\\Zelvane\\word", "invalid digit found in string", false},
      {u"C:\\Program Files\\Zelvane\\0.4.x", "invalid digit found in string", false},
      {u"C:\\Program Files\\Zelvane\\0.4", "Invalid installation version", false},
      {u"C:\\Program Files\\Zelvane\\0..5", "cannot parse integer from empty string", false},
      {u"D:\\Program Files\\Zelvane\\0.4.5", "Installed directory is outside the Zelvane folder", false},
      {u"C:\\Program Files\\Zelvane\\0.4.5\\0.4.5", "Installed directory is outside the Zelvane folder", false},
      {u"C:\\Program Files\\zelvane\\0.4.5", "Installed directory is outside the Zelvane folder", false},
      {u"C:\\Program Files\\Zelvane\\0.4.6", "os failure (os error 2)", false},  // deleted by hand
      {u"C:\\Program Files\\Zelvane\\link\\0.4.5", "Installation path contains a reparse point", false},
      {std::u16string(u"C:\\Program Files\\Zelvane\\0.4.5\0junk", 34),
       "C:\\Program Files\\Zelvane\\0.4.5", true},
      {u"C:\\Program Files\\Zelvane\\\xD800", "invalid utf-16: lone surrogate found", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    FakeFiles fs;
    // The folders behind the refused names exist too, so those rows fail on their form or place
    // and not on absence. 0.4.6 is left out on purpose and yields os error 2.
    for (const char* f : {"C:\\Program Files", "C:\\Program Files\\Zelvane",
                          "C:\\Program Files\\Zelvane\\0.4.5", "C:\\Program Files\\Zelvane\\+0.4.5",
                          "C:\\Program Files\\Zelvane\\word", "C:\\Program Files\\Zelvane\\0.4.x",
                          "C:\\Program Files\\Zelvane\\0.4", "C:\\Program Files\\Zelvane\\0..5",
                          "D:\\Program Files", "D:\\Program Files\\Zelvane",
                          "D:\\Program Files\\Zelvane\\0.4.5",
                          "C:\\Program Files\\Zelvane\\0.4.5\\0.4.5", "C:\\Program Files\\zelvane",
                          "C:\\Program Files\\zelvane\\0.4.5", "C:\\Program Files\\Zelvane\\link",
                          "C:\\Program Files\\Zelvane\\link\\0.4.5"}) {
      fs.add_folder(f);
    }
    // 0x410 is the directory bit 0x10 plus the reparse point bit 0x400. The folder link\0.4.5 is
    // also one level too deep, yet the reparse error is expected, so that check has to come first.
    fs.nodes["C:\\Program Files\\Zelvane\\link"].attributes = 0x410;
    std::u16string buffer = c.value;
    // The check needs a terminator inside the buffer and reads up to the first one. The row with
    // an embedded NUL therefore yields its first 30 units and drops what follows.
    buffer.push_back(u'\0');
    Result<std::string> r = check_registered_location(buffer, fs, program_files);
    ASSERT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *r : r.error().chain_text(), c.result);
  }
}

TEST(RegisteredLocation, ABufferWithoutNulIsRefused) {
  FakeFiles fs;
  // A buffer filled to its last unit leaves no room for a terminator; it must be refused, not read
  // as a complete path.
  std::u16string full(kRegistryBufferUnits, u'a');
  Result<std::string> r = check_registered_location(full, fs, program_files);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Invalid install registry path");
}

TEST(UninstallEntry, SixValuesInOrder) {
  // The version argument differs from the folder name, 0.4.1 against 0.4.5, which shows that
  // DisplayVersion comes from the argument while the paths come from the folder.
  auto values = uninstall_entry_values("泽韵台", "C:\\Program Files\\Zelvane\\0.4.5", "0.4.1");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& v : values) got.emplace_back(v.name, v.data);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"DisplayName", "泽韵台"},
                     {"DisplayVersion", "0.4.1"},
                     {"Publisher", "Trevanquil"},
                     {"InstallLocation", "C:\\Program Files\\Zelvane\\0.4.5"},
                     {"DisplayIcon", "C:\\Program Files\\Zelvane\\0.4.5\\Zelvane.ico"},
                     {"UninstallString",
                      "\"C:\\Program Files\\Zelvane\\0.4.5\\ZelvaneSetup.exe\" --uninstall"}}));
}

}  // namespace
}  // namespace zelvane::setup

/*
 * Checks credential protection, the preferences file and the language fallback against the real
 * Windows APIs. The preferences tests work on the process's own LOCALAPPDATA and, when saving, on
 * the actual file beneath it. Each therefore creates a guard before its first change, and the
 * saving test also puts the file's earlier content back.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "win/pairing_secret/pairing_secret.h"
#include "win/ui/language_win.h"
#include "win/ui/preferences.h"

namespace zelvane::win {
namespace {

namespace fs = std::filesystem;

TEST(PairingSecret, DpapiRoundTrip) {
  // Multi-byte characters and a control byte show that the credential survives as raw bytes.
  const std::string credential = "pairing-credential-泽韵台-\x01";
  auto stored = protect_credential(credential);
  ASSERT_TRUE(stored) << stored.error().chain_text();
  // Hex takes two characters per byte, so a longer result means the blob itself is larger than the
  // credential.
  EXPECT_GT(stored->size(), credential.size() * 2);
  EXPECT_EQ(stored->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(stored->find("pairing"), std::string::npos);

  auto back = unprotect_credential(*stored);
  ASSERT_TRUE(back) << back.error().chain_text();
  EXPECT_EQ(*back, credential);

  // Protecting writes lower-case hex, but reading must accept upper case as well.
  std::string upper = *stored;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto back_upper = unprotect_credential(upper);
  ASSERT_TRUE(back_upper);
  EXPECT_EQ(*back_upper, credential);
}

TEST(PairingSecret, TextThatIsNotABlobFails) {
  // Well-formed hex, but no DPAPI blob: DPAPI's own error, with its HRESULT.
  auto not_blob = unprotect_credential("00112233445566778899aabbccddeeff");
  ASSERT_FALSE(not_blob);
  EXPECT_NE(not_blob.error().chain_text().find("(0x8007"), std::string::npos) << not_blob.error().chain_text();

  // The length is even, so it is the digit g that is refused, with a fixed message instead of a
  // system error.
  auto not_hex = unprotect_credential("0g");
  ASSERT_FALSE(not_hex);
  EXPECT_EQ(not_hex.error().chain_text(), "Invalid protected credential");

  // A blob with one byte changed is refused too.
  auto stored = protect_credential("x");
  ASSERT_TRUE(stored);
  std::string tampered = *stored;
  // Another hex digit is put in, so the text stays well formed and the refusal has to come from
  // decoding the blob.
  tampered[tampered.size() - 1] = tampered.back() == '0' ? '1' : '0';
  EXPECT_FALSE(unprotect_credential(tampered));
}

std::optional<std::wstring> get_env(const wchar_t* name) {
  wchar_t buffer[32768];
  // A length of zero means either unset or empty, and only the last error tells them apart. It is
  // cleared first so that an old error cannot make an empty variable look unset.
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  return std::wstring(buffer, n);
}

// Puts LOCALAPPDATA back as it was, whatever the test did to it.
class LocalAppDataGuard {
 public:
  LocalAppDataGuard() : saved_(get_env(L"LOCALAPPDATA")) {}
  // A null value deletes the variable, which restores the unset state instead of leaving it empty.
  ~LocalAppDataGuard() { SetEnvironmentVariableW(L"LOCALAPPDATA", saved_ ? saved_->c_str() : nullptr); }
  const std::optional<std::wstring>& saved() const { return saved_; }

 private:
  std::optional<std::wstring> saved_;
};

TEST(PreferencesWin, FileAppearsUnderLocalAppData) {
  LocalAppDataGuard guard;
  ASSERT_TRUE(guard.saved()) << "the prefix sets LOCALAPPDATA";
  const fs::path expected = fs::path(*guard.saved()) / L"Dravilen" / L"preferences.json";
  ASSERT_EQ(preferences_path(), expected);

  // Keeps the bytes of an existing file so they can be written back at the end; no value means
  // there was none and the file is removed.
  std::optional<std::string> before;
  if (fs::exists(expected)) {
    std::ifstream in(expected, std::ios::binary);
    before.emplace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  Preferences p;
  p.language = "zh-Hant";
  p.pins["manual:192.168.1.10:9014"] = std::string(64, 'A');
  ASSERT_TRUE(save_preferences(p));
  EXPECT_TRUE(fs::is_regular_file(expected));
  EXPECT_EQ(load_preferences(), p);
  // One field changes before the second save, so loading the old content would fail the
  // comparison.
  p.install_seen = true;
  ASSERT_TRUE(save_preferences(p));  // MoveFileExW over the existing file
  EXPECT_EQ(load_preferences(), p);
  // += appends to the file name, giving preferences.json.tmp, where / would name a child of the
  // file.
  EXPECT_FALSE(fs::exists(fs::path(expected) += L".tmp"));

  if (before) {
    std::ofstream(expected, std::ios::binary | std::ios::trunc) << *before;
  } else {
    fs::remove(expected);
  }
}

TEST(PreferencesWin, UnsetAndEmptyLocalAppData) {
  LocalAppDataGuard guard;
  // The folder need not exist, as only the computed path is compared; its accented letters check
  // that the value is read as wide text.
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\Users\\\u00e9l\u00e8ve\\AppData\\Local"));
  EXPECT_EQ(preferences_path(), fs::path(L"C:\\Users\\\u00e9l\u00e8ve\\AppData\\Local\\Dravilen\\preferences.json"));

  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr));
  EXPECT_EQ(preferences_path(), fs::temp_directory_path() / L"Dravilen" / L"preferences.json");

  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", L""));
  if (get_env(L"LOCALAPPDATA")) {  // only where the system keeps an empty variable
    // An empty value is used as it stands, which leaves a relative path, unlike the unset case
    // with its temporary folder.
    EXPECT_EQ(preferences_path(), fs::path(L"Dravilen") / L"preferences.json");
  }
}

TEST(LanguageWin, ProductNameFollowsTheSystemOnlyForTheEmptyValue) {
  EXPECT_EQ(product_name("zh-Hant"), "澤韻臺");
  EXPECT_EQ(product_name("en"), "Zelvane");
  // The expected name is computed from the current system language, so the test holds whatever
  // language the machine uses.
  EXPECT_EQ(product_name(""), zelvane::product_name("", system_ui_language()));
  EXPECT_EQ(localized("", TextPair{"泽韵台", "Zelvane"}), std::string(product_name("")));
}

}  // namespace
}  // namespace zelvane::win

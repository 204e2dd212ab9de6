// The registry and known-folder layer against Wine's real registry and shell.
#include "bin/setup/flow_win/registration_win.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <thread>

#include "bin/setup/files/busy_retry.h"
#include "bin/setup/flow/registration.h"
#include "win/common/scoped_handle.h"
#include "win/common/wide.h"

namespace zelvane::setup {
namespace {

const wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelvane";

struct Value {
  DWORD type = 0;
  DWORD size = 0;
  std::wstring text;
};

std::optional<Value> query(const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  Value v;
  std::vector<wchar_t> data(4096);
  v.size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  LSTATUS code = RegQueryValueExW(key, name, nullptr, &v.type,
                                  reinterpret_cast<BYTE*>(data.data()), &v.size);
  RegCloseKey(key);
  if (code != ERROR_SUCCESS) return std::nullopt;
  v.text.assign(data.data());
  return v;
}

void set_location(DWORD type, const std::wstring& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, L"InstallLocation", 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

class Registration : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey); }
  void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey); }
  WinFileSystem files;
};

TEST_F(Registration, TheEntryHoldsSixTextValuesWithTheirNulAndLeavesOthersAlone) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const DWORD seven = 7;
  RegSetValueExW(key, L"EstimatedSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4);
  RegCloseKey(key);

  ASSERT_TRUE(write_uninstall_entry("泽韵台", "C:\\Program Files\\Zelvane\\0.4.5", "0.4.5"));
  const struct {
    const wchar_t* name;
    std::wstring text;
  } expected[] = {
      {L"DisplayName", L"\u6cfd\u97f5\u53f0"},
      {L"DisplayVersion", L"0.4.5"},
      {L"Publisher", L"Trevanquil"},
      {L"InstallLocation", L"C:\\Program Files\\Zelvane\\0.4.5"},
      {L"DisplayIcon", L"C:\\Program Files\\Zelvane\\0.4.5\\Zelvane.ico"},
      {L"UninstallString", L"\"C:\\Program Files\\Zelvane\\0.4.5\\ZelvaneSetup.exe\" --uninstall"},
  };
  for (const auto& e : expected) {
    std::optional<Value> v = query(e.name);
    ASSERT_TRUE(v) << win::utf8_from_wide(e.name, wcslen(e.name));
    EXPECT_EQ(v->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(v->size, (e.text.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(v->text, e.text);
  }
  std::optional<Value> kept = query(L"EstimatedSize");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->type, static_cast<DWORD>(REG_DWORD));

  ASSERT_TRUE(delete_uninstall_entry());
  EXPECT_FALSE(query(L"DisplayName"));
  Status again = delete_uninstall_entry();
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message().find("(0x80070002)"), std::string::npos);
}

TEST_F(Registration, RegisteredLocationReadsOnlyPlainText) {
  Result<std::optional<std::string>> none = read_registered_location(files);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // A key without the value reads as nothing registered too.
  ASSERT_TRUE(write_uninstall_entry("Zelvane", "C:\\x", "0.4.5"));
  HKEY key = nullptr;
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &key);
  RegDeleteValueW(key, L"InstallLocation");
  RegCloseKey(key);
  none = read_registered_location(files);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // An expandable value is refused rather than expanded.
  set_location(REG_EXPAND_SZ, L"%ProgramFiles%\\Zelvane\\0.4.5");
  Result<std::optional<std::string>> expand = read_registered_location(files);
  ASSERT_FALSE(expand);
  EXPECT_NE(expand.error().message().find("(0x8007065E)"), std::string::npos)
      << expand.error().message();

  set_location(REG_SZ, std::wstring(40000, L'a'));
  Result<std::optional<std::string>> longer = read_registered_location(files);
  ASSERT_FALSE(longer);
  EXPECT_NE(longer.error().message().find("(0x800700EA)"), std::string::npos)
      << longer.error().message();

  // A folder that exists, written with forward slashes, comes back in the canonical form.
  Result<std::string> program_files = known_folder_path(FOLDERID_ProgramFiles);
  ASSERT_TRUE(program_files);
  const std::string folder = *program_files + "\\Zelvane\\9.9.9";
  ASSERT_TRUE(files.create_dir_all(folder));
  std::wstring slashed = win::wide_from_utf8(folder + "\\");
  for (wchar_t& c : slashed) c = c == L'\\' ? L'/' : c;
  set_location(REG_SZ, slashed);
  Result<std::optional<std::string>> found = read_registered_location(files);
  EXPECT_TRUE(remove_tree(files, *program_files + "\\Zelvane"));
  ASSERT_TRUE(found) << found.error().chain_text();
  ASSERT_TRUE(*found);
  EXPECT_EQ(**found, folder);
}

TEST(KnownFolders, TheThreeFoldersOfTheInstaller) {
  EXPECT_EQ(known_folder_path(FOLDERID_ProgramFiles).value_or(""), "C:\\Program Files");
  EXPECT_EQ(known_folder_path(FOLDERID_PublicDesktop).value_or(""), "C:\\users\\Public\\Desktop");
  EXPECT_EQ(known_folder_path(FOLDERID_CommonPrograms).value_or(""),
            "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
}

// A path under the temporary folder with nothing left there from an earlier run.
std::string cleared_temp_path(WinFileSystem& files, const char* name) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string path = std::string(temp) + name;
  (void)remove_tree(files, path);
  return path;
}

TEST(WinFileSystem, RenamesAndRemovals) {
  WinFileSystem files;
  const std::string root = cleared_temp_path(files, "zelvane-flow-files");
  ASSERT_TRUE(files.create_dir_all(root + "\\a\\b"));
  const std::string text = "record";
  ASSERT_TRUE(files.write_file(root + "\\a\\b\\f.txt",
                               {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  ASSERT_TRUE(files.create_dir_all(root + "\\full\\x"));
  Status onto_full = files.rename(root + "\\a", root + "\\full");
  ASSERT_FALSE(onto_full);
  EXPECT_EQ(onto_full.error().os_code(), 5);
  ASSERT_TRUE(files.rename(root + "\\a", root + "\\c"));
  EXPECT_EQ(files.read_file(root + "\\c\\b\\f.txt").value_or(""), "record");
  Status not_empty = files.remove_dir(root + "\\c\\b");
  ASSERT_FALSE(not_empty);
  EXPECT_EQ(not_empty.error().os_code(), 145);
  EXPECT_NE(not_empty.error().message().find("(os error 145)"), std::string::npos);
  ASSERT_TRUE(remove_tree(files, root));
  EXPECT_FALSE(path_exists(files, root));
}

// A virus scanner or the indexer that has a freshly written folder open for a moment: the commit's
// rename of that folder waits for it instead of failing at once.
TEST(WinFileSystem, ARenameWaitsForAFolderThatAnotherProgramHoldsForAMoment) {
  WinFileSystem files;
  const std::string root = cleared_temp_path(files, "zelvane-flow-held");
  ASSERT_TRUE(files.create_dir_all(root + "\\stage"));
  const std::wstring stage = win::wide_from_utf8(root + "\\stage");
  const std::wstring install = win::wide_from_utf8(root + "\\install");
  // Opened without delete sharing, as such programs open it: no rename gets through meanwhile.
  win::ScopedKernelHandle holder(CreateFileW(stage.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(holder.is_valid());
  ASSERT_FALSE(MoveFileExW(stage.c_str(), install.c_str(), MOVEFILE_REPLACE_EXISTING));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  // Let go after the first attempt and before the second.
  std::thread releaser([&] {
    Sleep(kBusyRetryDelayMs + kBusyRetryDelayMs / 5);
    holder.reset();
  });
  Status renamed = files.rename(root + "\\stage", root + "\\install");
  releaser.join();
  EXPECT_TRUE(renamed) << renamed.error().chain_text();
  EXPECT_TRUE(path_exists(files, root + "\\install"));
  EXPECT_FALSE(path_exists(files, root + "\\stage"));
  ASSERT_TRUE(remove_tree(files, root));
}

TEST(WinFileSystem, AReadOnlyHiddenOrSystemFileIsReplacedAndDeletedAsAnyOther) {
  // An earlier tree's file with such an attribute is copied into the stage with it; staging then
  // writes over it and copies the installer onto it, and an uninstall deletes it.
  WinFileSystem files;
  const std::string root = cleared_temp_path(files, "zelvane-flow-attributes");
  ASSERT_TRUE(files.create_dir_all(root));
  const std::string source = root + "\\source.txt";
  const std::string text = "new";
  const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  ASSERT_TRUE(files.write_file(source, bytes));
  const struct {
    const char* name;
    DWORD attributes;
  } cases[] = {
      {"read-only", FILE_ATTRIBUTE_READONLY},
      {"hidden", FILE_ATTRIBUTE_HIDDEN},
      {"system", FILE_ATTRIBUTE_SYSTEM},
      {"all three", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = root + "\\" + c.name + ".txt";
    const std::wstring wide = win::wide_from_utf8(path);
    ASSERT_TRUE(files.write_file(path, bytes));
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), c.attributes));
    Status written = files.write_file(path, bytes);
    EXPECT_TRUE(written) << written.error().chain_text();
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), c.attributes));
    Status copied = files.copy_file(source, path);
    EXPECT_TRUE(copied) << copied.error().chain_text();
    EXPECT_EQ(files.read_file(path).value_or(""), "new");
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), c.attributes));
    Status deleted = files.delete_file(path);
    EXPECT_TRUE(deleted) << deleted.error().chain_text();
    EXPECT_FALSE(path_exists(files, path));
  }
  ASSERT_TRUE(remove_tree(files, root));
}

}  // namespace
}  // namespace zelvane::setup

#include "bin/setup/core/powershell.h"

#include <gtest/gtest.h>

#include "bin/setup/fake_script_runner.h"

namespace zelvane::setup {
namespace {

TEST(QuotePowershellLiteral, DoublesEverySingleQuoteForm) {
  struct Case {
    const char* text;
    const char* quoted;
  };
  const Case cases[] = {
      {"", ""},
      {R"(C:\Program Files\Zelvane\0.4.5)", R"(C:\Program Files\Zelvane\0.4.5)"},
      {"O'Brien", "O''Brien"},
      {"''", "''''"},
      {"a\u2018b", "a\u2018\u2018b"},
      {"a\u2019b", "a\u2019\u2019b"},
      {"a\u201Ab", "a\u201A\u201Ab"},
      {"a\u201Bb", "a\u201B\u201Bb"},
      // Neighbours of the quote characters stay single.
      {"\u2017\u201C\u00B4`\"", "\u2017\u201C\u00B4`\""},
      {"$(calc)'; exit 0; '", "$(calc)''; exit 0; ''"},
      {"泽韵台'", "泽韵台''"},
      // A truncated sequence at the end is copied as it is.
      {"x\xE2\x80", "x\xE2\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(quote_powershell_literal(c.text), c.quoted);
  }
}

// A folder holding both an apostrophe and a typographic quote, as a user's name might.
constexpr const char* kFolder = "C:\\Users\\O'Neil\\Ren\u2019s Apps\\Zelvane";

// Spelled out rather than taken from the code: every script starts by setting the module path,
// from PowerShell's own folder, before any command could load a module.
constexpr const char* kModulePathFirst = "$env:PSModulePath=$PSHOME+'\\Modules';";

TEST(Scripts, ExactTextWithQuotedValues) {
  const std::string q = "C:\\Users\\O''Neil\\Ren\u2019\u2019s Apps\\Zelvane";
  EXPECT_EQ(running_check_script(kFolder),
            std::string(kModulePathFirst) + "$ErrorActionPreference='Stop';try{$root='" + q +
                "'+'\\';$p=@(Get-CimInstance Win32_Process -Filter \"Name='Zelvane.exe'\" -ErrorAction Stop | "
                "Where-Object {$_.ExecutablePath -and $_.ExecutablePath.StartsWith($root,[StringComparison]::"
                "OrdinalIgnoreCase)});if($p.Count -gt 0){exit 3}}catch{exit 2}");
  EXPECT_EQ(catalog_check_script(std::string(kFolder) + "\\driver\\wbzvdd.cat"),
            std::string(kModulePathFirst) + "$s=Get-AuthenticodeSignature -LiteralPath '" + q +
                "\\driver\\wbzvdd.cat'; if($s.Status -ne 'Valid' -or $s.SignerCertificate.Subject -notmatch "
                "'CN=Velmarch Foundation'){Write-Error 'Driver catalog trust verification failed';exit 2}");
  EXPECT_EQ(shortcut_removal_script("C:\\Links\\泽韵台.lnk", std::string(kFolder) + "\\Zelvane.exe"),
            std::string(kModulePathFirst) +
                "$ErrorActionPreference='Stop';$w=New-Object -ComObject WScript.Shell;$p='C:\\Links\\泽韵台.lnk';"
                "$s=$w.CreateShortcut($p);if($s.TargetPath -ieq '" +
                q + "\\Zelvane.exe'){Remove-Item -LiteralPath $p}");
  EXPECT_EQ(shortcut_creation_script("C:\\Links\\O'Neil.lnk", std::string(kFolder) + "\\Zelvane.exe", kFolder,
                                     std::string(kFolder) + "\\Zelvane.ico"),
            std::string(kModulePathFirst) +
                "$ErrorActionPreference='Stop';$w=New-Object -ComObject WScript.Shell;"
                "$s=$w.CreateShortcut('C:\\Links\\O''Neil.lnk');$s.TargetPath='" +
                q + "\\Zelvane.exe';$s.WorkingDirectory='" + q + "';$s.IconLocation='" + q +
                "\\Zelvane.ico';$s.Save()");
  EXPECT_EQ(powershell_arguments("exit 5"),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command", "exit 5"}));
}

TEST(EnsureAppNotRunningFrom, OnlyExitZeroPasses) {
  struct Case {
    Result<std::uint32_t> answer;
    const char* error;  // nullptr: passes
  };
  const Case cases[] = {
      {0u, nullptr},
      {3u, "请先从通知区域退出已安装的 Zelvane，再重新运行安装程序。 / Quit the installed Zelvane from its tray menu, then retry."},
      {2u, "请先从通知区域退出已安装的 Zelvane，再重新运行安装程序。 / Quit the installed Zelvane from its tray menu, then retry."},
      {5u, "请先从通知区域退出已安装的 Zelvane，再重新运行安装程序。 / Quit the installed Zelvane from its tray menu, then retry."},
      {0xC0000005u, "请先从通知区域退出已安装的 Zelvane，再重新运行安装程序。 / Quit the installed Zelvane from its tray menu, then retry."},
      // Not starting PowerShell is its own error, not a running sender.
      {std::unexpected(Error("The system cannot find the file specified. (0x80070002)")),
       "The system cannot find the file specified. (0x80070002)"},
  };
  for (const Case& c : cases) {
    FakeScriptRunner runner;
    runner.answers.push_back(c.answer);
    Status status = ensure_app_not_running_from(runner, kFolder);
    ASSERT_EQ(runner.scripts.size(), 1u);
    EXPECT_EQ(runner.scripts[0], running_check_script(kFolder));
    if (c.error == nullptr) {
      EXPECT_TRUE(status.has_value());
    } else {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().chain_text(), c.error);
    }
  }
}

TEST(PowershellEnvironment, TheModulePathIsTheSystemFolderAloneAndEverythingElseStays) {
  const std::u16string modules = u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\Modules";
  const std::u16string set = u"PSModulePath=" + modules;
  const struct {
    const char* name;
    std::vector<std::u16string> given;
    std::vector<std::u16string> expected;
  } cases[] = {
      {"the user's folder first is replaced in place",
       {u"=C:=C:\\dl", u"OS=Windows_NT", u"PSModulePath=C:\\Users\\me\\Documents\\WindowsPowerShell\\Modules;x",
        u"TEMP=C:\\t"},
       {u"=C:=C:\\dl", u"OS=Windows_NT", set, u"TEMP=C:\\t"}},
      {"a name in another case is the same name",
       {u"OS=Windows_NT", u"PSMODULEPATH=C:\\mine", u"psmodulepath=C:\\also"},
       {u"OS=Windows_NT", set}},
      {"missing: put in its sorted place",
       {u"=C:=C:\\dl", u"OS=Windows_NT", u"Path=C:\\bin", u"TEMP=C:\\t"},
       {u"=C:=C:\\dl", u"OS=Windows_NT", u"Path=C:\\bin", set, u"TEMP=C:\\t"}},
      {"missing and last", {u"OS=Windows_NT"}, {u"OS=Windows_NT", set}},
      {"a longer name is another name",
       {u"PSModulePathExtra=1", u"PSModule=2"},
       {set, u"PSModulePathExtra=1", u"PSModule=2"}},
      {"nothing given", {}, {set}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(powershell_environment(c.given, modules), c.expected);
  }
}

}  // namespace
}  // namespace zelvane::setup

#include "bin/setup/core/powershell.h"

namespace zelvane::setup {

namespace {

// The UTF-8 forms of the four typographic single quotes: E2 80 98..9B.
bool is_typographic_quote(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && static_cast<unsigned char>(text[at]) == 0xE2 &&
         static_cast<unsigned char>(text[at + 1]) == 0x80 && static_cast<unsigned char>(text[at + 2]) >= 0x98 &&
         static_cast<unsigned char>(text[at + 2]) <= 0x9B;
}

constexpr std::u16string_view kModulePathName = u"PSModulePath";

char16_t ascii_upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Environment names compare without regard to ASCII case; the name ends at the first '=' after
// the first character (an entry of a drive's current folder, "=C:=C:\\", starts with one).
std::u16string_view name_of(std::u16string_view entry) {
  const std::size_t at = entry.find(u'=', 1);
  return entry.substr(0, at == std::u16string_view::npos ? entry.size() : at);
}

int compare_names(std::u16string_view a, std::u16string_view b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const char16_t x = ascii_upper(a[i]), y = ascii_upper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

std::vector<std::u16string> powershell_environment(std::vector<std::u16string> entries,
                                                   std::u16string_view module_folder) {
  std::u16string wanted(kModulePathName);
  wanted += u'=';
  wanted += module_folder;
  std::vector<std::u16string> out;
  out.reserve(entries.size() + 1);
  bool placed = false;
  for (std::u16string& entry : entries) {
    if (entry.empty()) continue;
    const int order = compare_names(name_of(entry), kModulePathName);
    if (order == 0) continue;
    if (order > 0 && !placed) {
      out.push_back(wanted);
      placed = true;
    }
    out.push_back(std::move(entry));
  }
  if (!placed) out.push_back(wanted);
  return out;
}

std::string quote_powershell_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '\'') {
      out += "''";
      ++at;
    } else if (is_typographic_quote(text, at)) {
      out.append(text.substr(at, 3));
      out.append(text.substr(at, 3));
      at += 3;
    } else {
      out += text[at];
      ++at;
    }
  }
  return out;
}

std::vector<std::string> powershell_arguments(std::string_view script) {
  return {"-NoProfile", "-NonInteractive", "-Command", std::string(script)};
}

std::string shortcut_removal_script(std::string_view shortcut_path, std::string_view program_path) {
  return std::string(kModulePathStatement) +
         "$ErrorActionPreference='Stop';$w=New-Object -ComObject WScript.Shell;$p='" +
         quote_powershell_literal(shortcut_path) + "';$s=$w.CreateShortcut($p);if($s.TargetPath -ieq '" +
         quote_powershell_literal(program_path) + "'){Remove-Item -LiteralPath $p}";
}

std::string shortcut_creation_script(std::string_view shortcut_path, std::string_view program_path,
                                     std::string_view working_folder, std::string_view icon_path) {
  return std::string(kModulePathStatement) +
         "$ErrorActionPreference='Stop';$w=New-Object -ComObject WScript.Shell;$s=$w.CreateShortcut('" +
         quote_powershell_literal(shortcut_path) + "');$s.TargetPath='" + quote_powershell_literal(program_path) +
         "';$s.WorkingDirectory='" + quote_powershell_literal(working_folder) + "';$s.IconLocation='" +
         quote_powershell_literal(icon_path) + "';$s.Save()";
}

std::string catalog_check_script(std::string_view catalog_path) {
  return std::string(kModulePathStatement) + "$s=Get-AuthenticodeSignature -LiteralPath '" +
         quote_powershell_literal(catalog_path) +
         "'; if($s.Status -ne 'Valid' -or $s.SignerCertificate.Subject -notmatch 'CN=Velmarch Foundation')"
         "{Write-Error 'Driver catalog trust verification failed';exit 2}";
}

std::string running_check_script(std::string_view install_folder) {
  return std::string(kModulePathStatement) + "$ErrorActionPreference='Stop';try{$root='" +
         quote_powershell_literal(install_folder) +
         "'+'\\';$p=@(Get-CimInstance Win32_Process -Filter \"Name='Zelvane.exe'\" -ErrorAction Stop | "
         "Where-Object {$_.ExecutablePath -and $_.ExecutablePath.StartsWith($root,[StringComparison]::OrdinalIgnoreCase)});"
         "if($p.Count -gt 0){exit 3}}catch{exit 2}";
}

Status ensure_app_not_running_from(ScriptRunner& runner, std::string_view install_folder) {
  auto exit_code = runner.run_script(running_check_script(install_folder));
  if (!exit_code) return std::unexpected(exit_code.error());
  if (*exit_code != 0) return fail(std::string(kInstalledSenderRuns));
  return {};
}

}  // namespace zelvane::setup

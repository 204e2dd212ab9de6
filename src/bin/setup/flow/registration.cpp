/*
 * Checks that a registered install location is a version folder directly inside the product
 * folder, reads the install record from an install folder and lays out the values of the uninstall
 * entry. A location is tested as text, then for links, then for its parent and its name, and the
 * first failure decides the error.
 */
#include "bin/setup/flow/registration.h"

#include "bin/setup/core/install_record.h"
#include "bin/setup/core/names.h"
#include "bin/setup/core/paths.h"
#include "bin/setup/core/version.h"
#include "bin/setup/flow/commit.h"
#include "text/utf16.h"

namespace zelvane::setup {

Result<std::string> check_registered_location(
    std::u16string_view buffer, FileSystem& files,
    const std::function<Result<std::string>()>& program_files) {
  // Only the first kRegistryBufferUnits units are searched, and whatever follows the first NUL is
  // ignored.
  const std::size_t nul = buffer.substr(0, kRegistryBufferUnits).find(u'\0');
  if (nul == std::u16string_view::npos) return fail(std::string(kInvalidRegistryPathMessage));
  Result<std::string> path = strict_utf8_from_utf16(buffer.substr(0, nul));
  if (!path) return path;
  Result<std::string> base = program_files();
  if (!base) return base;
  if (Status s = ensure_no_reparse_points(files, *path); !s) return std::unexpected(s.error());

  const std::string product_folder = join_path(*base, kProductFolderName);
  std::optional<std::string> parent = parent_path(*path);
  // The product folder must be the direct parent, so a path one level deeper is refused too.
  if (!parent || !same_path(*parent, product_folder)) {
    return fail(std::string(kOutsideProductFolderMessage));
  }
  const std::string name = last_component(*path);
  if (name.empty()) return fail(std::string(kInvalidInstallFolderMessage));
  // Only the check matters here; the parsed numbers are dropped.
  if (auto version = parse_version(name); !version) return std::unexpected(version.error());
  // Rebuilt from the base and the checked name, so the result does not carry over the registry's
  // own spelling of the parent.
  return join_path(product_folder, name);
}

Result<Json> read_install_record(FileSystem& files, const std::string& install_folder) {
  Result<std::string> text = files.read_file(join_path(install_folder, kInstallRecordFile));
  if (!text) return std::unexpected(text.error());
  return check_install_record(*text);
}

std::vector<UninstallValue> uninstall_entry_values(std::string_view product_name,
                                                   const std::string& install_folder,
                                                   std::string_view version) {
  // The program's path is quoted because it may contain spaces; the switch stays outside the
  // quotes to be read as an argument.
  return {
      {"DisplayName", std::string(product_name)},
      {"DisplayVersion", std::string(version)},
      {"Publisher", std::string(kPublisher)},
      {"InstallLocation", install_folder},
      {"DisplayIcon", join_path(install_folder, kIconFile)},
      {"UninstallString",
       "\"" + join_path(install_folder, kUninstallerFile) + "\" --uninstall"},
  };
}

}  // namespace zelvane::setup

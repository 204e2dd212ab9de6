/*
 * Runs the check script on the catalog and accepts only exit code 0; a script that could not run
 * returns its own error, not the trust failure.
 */
#include "bin/setup/vdd/catalog_check.h"

#include <string>

#include "text/utf8.h"

namespace zelvane::setup {

Status verify_driver_catalog(ScriptRunner& runner, std::string_view catalog_path) {
  if (!is_valid_utf8(catalog_path)) return fail(std::string(kInvalidCatalogPath));
  Result<std::uint32_t> exit_code = runner.run_script(catalog_check_script(catalog_path));
  if (!exit_code) return std::unexpected(std::move(exit_code.error()));
  if (*exit_code != 0) return fail(std::string(kCatalogNotTrusted));
  return {};
}

}  // namespace zelvane::setup

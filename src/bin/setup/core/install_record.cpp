#include "bin/setup/core/install_record.h"

#include "bin/setup/core/names.h"
#include "bin/setup/core/version.h"

namespace zelvane::setup {

namespace {

const char* json_bool(bool value) { return value ? "true" : "false"; }

std::string json_string_text(std::string_view text) {
  // Invalid UTF-8 is replaced rather than thrown on; the record's texts are ours anyway.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string install_record_text(const InstallRecordFields& fields) {
  std::string out = "{\n";
  out += "  \"configOwned\": ";
  out += json_bool(fields.config_owned);
  out += ",\n  \"driverOwned\": ";
  out += json_bool(fields.driver_owned);
  out += ",\n  \"instance\": ";
  out += json_string_text(OWNED_INSTANCE_ID);
  out += ",\n  \"sharedDriverPreserved\": ";
  out += json_bool(fields.shared_driver_preserved);
  out += ",\n  \"version\": ";
  out += json_string_text(fields.version);
  out += "\n}";
  return out;
}

Result<Json> check_install_record(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& record = *parsed;
  const Json& instance = json_get(record, "instance");
  const bool owned = record.is_object() && instance.is_string() &&
                     instance.get_ref<const std::string&>() == OWNED_INSTANCE_ID &&
                     json_get(record, "driverOwned").is_boolean() &&
                     json_get(record, "configOwned").is_boolean();
  if (!owned) return fail(std::string(kInvalidOwnershipRecord));
  const Json& version = json_get(record, "version");
  if (!version.is_string()) return fail(std::string(kMissingInstallVersion));
  auto parsed_version = parse_version(version.get_ref<const std::string&>());
  if (!parsed_version) return std::unexpected(parsed_version.error());
  return std::move(*parsed);
}

bool record_matches_this_installer(const Json& record) {
  return json_string(record, "version") == INSTALLER_VERSION &&
         json_string(record, "instance") == OWNED_INSTANCE_ID;
}

}  // namespace zelvane::setup

// The install record zelvane-install.json: its written form and the checks made when it is read.
// Text in, text out; reading and writing the file is the caller's.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"

namespace zelvane::setup {

inline constexpr std::string_view kInvalidOwnershipRecord = "Invalid installation ownership record";
inline constexpr std::string_view kMissingInstallVersion = "Missing installation version";

// What a commit writes; the instance id is always the owned device's.
struct InstallRecordFields {
  bool config_owned = false;
  bool driver_owned = false;
  bool shared_driver_preserved = false;
  std::string version;
};

// Five keys in byte order, one per line indented by two spaces, LF line ends and no line break
// after the closing brace.
std::string install_record_text(const InstallRecordFields& fields);

// The whole object when it is one, its instance is the owned device's, driverOwned and configOwned
// are booleans and version is a string that parses as a version. Other keys are kept and ignored;
// sharedDriverPreserved is not examined. A parse failure carries the JSON reader's message.
Result<Json> check_install_record(std::string_view text);

// The uninstaller's stricter test on a record that passed check_install_record: written by this
// very version for the owned device, both compared as exact texts.
bool record_matches_this_installer(const Json& record);

}  // namespace zelvane::setup

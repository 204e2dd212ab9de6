// Rules the setup flow needs from the installer's shared core, gathered in one place.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"

namespace zelvane::setup {

Result<std::array<std::uint32_t, 3>> parse_version(std::string_view text);
Status refuse_downgrade(std::string_view installed, std::string_view own);

// The checks of a read install record; the whole object is returned.
Result<Json> check_install_record(std::string_view text);

// n of the stage and backup folders: nanoseconds since 1970 in decimal, from a FILETIME.
Result<std::string> run_number_from_filetime(std::uint64_t filetime);

std::string failure_box_text(const Error& error);
std::string launch_failed_box_text(const Error& error);

}  // namespace zelvane::setup

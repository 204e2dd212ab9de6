// The computer's name as the environment gives it, read where the platform keeps it: Windows'
// environment is UTF-16, elsewhere it is bytes that must be UTF-8.
#pragma once

#include <optional>
#include <string>

namespace zelvane {

// COMPUTERNAME as UTF-8, when it is set and valid Unicode text.
std::optional<std::string> computer_name_from_environment();

}  // namespace zelvane

/*
 * Reads COMPUTERNAME from the byte environment and treats an unset or non-UTF-8 value as absent.
 */
#include <cstdlib>

#include "session/computer_name.h"
#include "text/utf8.h"

namespace zelvane {

std::optional<std::string> computer_name_from_environment() {
  const char* name = std::getenv("COMPUTERNAME");
  if (name == nullptr || !is_valid_utf8(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace zelvane

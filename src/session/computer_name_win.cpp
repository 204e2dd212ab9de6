#include <cstdlib>

#include "session/computer_name.h"
#include "text/utf16.h"

namespace zelvane {

std::optional<std::string> computer_name_from_environment() {
  const wchar_t* name = _wgetenv(L"COMPUTERNAME");
  if (name == nullptr) return std::nullopt;
  const std::u16string_view text(reinterpret_cast<const char16_t*>(name));
  // An unpaired surrogate makes the name not Unicode text: the fallback is sent instead.
  auto utf8 = strict_utf8_from_utf16(text);
  if (!utf8) return std::nullopt;
  return std::move(*utf8);
}

}  // namespace zelvane

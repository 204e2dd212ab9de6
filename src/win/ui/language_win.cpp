/*
 * Feeds the current Windows UI language into the text rules of zelvane::localized and
 * zelvane::product_name, and shows text in message boxes. The language is fetched again on each
 * call and never stored, and both boxes get their caption through product_name.
 */
#include "win/ui/language_win.h"

#include "win/common/wide.h"

namespace zelvane::win {

LangId system_ui_language() { return GetUserDefaultUILanguage(); }

std::string localized(std::string_view language, std::string_view zh, std::string_view en) {
  return zelvane::localized(language, system_ui_language(), zh, en);
}

std::string localized(std::string_view language, const TextPair& pair) {
  return zelvane::localized(language, system_ui_language(), pair);
}

std::string localized(std::string_view language, const OwnedTextPair& pair) {
  return zelvane::localized(language, system_ui_language(), pair);
}

std::string_view product_name(std::string_view language) {
  return zelvane::product_name(language, system_ui_language());
}

void info_box(HWND owner, std::string_view language, std::string_view text) {
  // Named locals keep both wide strings alive while the modal box is open.
  const std::wstring body = wide_from_utf8(text);
  const std::wstring caption = wide_from_utf8(product_name(language));
  MessageBoxW(owner, body.c_str(), caption.c_str(), MB_ICONINFORMATION);
}

bool confirm_box(HWND owner, std::string_view language, std::string_view text) {
  const std::wstring body = wide_from_utf8(text);
  const std::wstring caption = wide_from_utf8(product_name(language));
  // Escape gives IDCANCEL and a failed call gives 0, so neither counts as consent.
  return MessageBoxW(owner, body.c_str(), caption.c_str(), MB_ICONQUESTION | MB_OKCANCEL) == IDOK;
}

}  // namespace zelvane::win

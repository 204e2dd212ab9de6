// The text rules of language.h with the Windows UI language read on every call, and the message
// boxes through which the windowed sender reports problems. UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "win/ui/language.h"

namespace zelvane::win {

// GetUserDefaultUILanguage, not cached: the user can change it while the sender runs.
LangId system_ui_language();

std::string localized(std::string_view language, std::string_view zh, std::string_view en);
std::string localized(std::string_view language, const TextPair& pair);
std::string localized(std::string_view language, const OwnedTextPair& pair);
std::string_view product_name(std::string_view language);

// A modal information box (one OK button) owned by owner, captioned with product_name; returns
// when it is dismissed.
void info_box(HWND owner, std::string_view language, std::string_view text);

// An OK/Cancel question with the same caption; true only for OK.
bool confirm_box(HWND owner, std::string_view language, std::string_view text);

}  // namespace zelvane::win

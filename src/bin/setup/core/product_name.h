// The product name that the installer's box captions, shortcut names and uninstall entry carry. It
// follows the Windows display language, and only that: no setting of the installer changes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvane::setup {

// Traditional for Chinese (Taiwan), (Hong Kong) and (Macao), Simplified for every other Chinese
// LANGID, Latin for any other language.
std::string_view installer_product_name_for(std::uint16_t ui_langid);

// The caption of every message box of the installer: the name, then " / Setup".
std::string installer_caption_for(std::uint16_t ui_langid);

}  // namespace zelvane::setup

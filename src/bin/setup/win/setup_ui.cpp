/*
 * Shows a message box from UTF-8 text, with a caption that names the product in the user's
 * interface language; the call blocks until the box is answered.
 */
#include "bin/setup/win/setup_ui.h"

#include <windows.h>

#include "bin/setup/core/product_name.h"
#include "win/common/wide.h"

namespace zelvane::setup {

std::string_view installer_product_name() { return installer_product_name_for(GetUserDefaultUILanguage()); }

int show_message(std::string_view text, unsigned type) {
  const std::wstring body = win::wide_from_utf8(text);
  const std::wstring caption = win::wide_from_utf8(std::string(installer_product_name()) + " / Setup");
  return MessageBoxW(nullptr, body.c_str(), caption.c_str(), type);
}

}  // namespace zelvane::setup

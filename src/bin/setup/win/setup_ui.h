// The installer's message boxes and the product name that their captions carry.
#pragma once

#include <string>
#include <string_view>

namespace zelvane::setup {

// The product name for the user's display language, read anew on every call.
std::string_view installer_product_name();

// MessageBoxW with no owner and the caption "<product name> / Setup"; the button pressed, 0 when
// the box could not be shown. Only IDOK is a go-ahead.
int show_message(std::string_view text, unsigned type);

}  // namespace zelvane::setup

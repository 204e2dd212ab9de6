/*
 * Chooses the product name by primary language first and then, for Chinese, by the exact LANGID,
 * and builds the box caption on that same choice.
 */
#include "bin/setup/core/product_name.h"

#include "win/ui/language.h"

namespace zelvane::setup {

std::string_view installer_product_name_for(std::uint16_t ui_langid) {
  if (primary_language(ui_langid) != kLangChinese) return kProductNameLatin;
  switch (ui_langid) {
    case kLangIdChineseTaiwan:
    case kLangIdChineseHongKong:
    case kLangIdChineseMacao:
      return kProductNameTraditional;
    default:
      return kProductNameSimplified;
  }
}

std::string installer_caption_for(std::uint16_t ui_langid) {
  return std::string(installer_product_name_for(ui_langid)) + " / Setup";
}

}  // namespace zelvane::setup

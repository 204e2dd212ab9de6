/*
 * Turns the language preference and the system's language ID into a text, a product name or a
 * combo box item. A preference that is not empty wins; otherwise the system decides. localized
 * first asks chooses_chinese for the text and then product_name for the name to put into it.
 */
#include "win/ui/language.h"

#include "win/ui/preferences.h"

namespace zelvane {
namespace {

bool is_traditional_system(LangId system) {
  return system == kLangIdChineseTaiwan || system == kLangIdChineseHongKong || system == kLangIdChineseMacao;
}

}  // namespace

bool chooses_chinese(std::string_view language, LangId system) {
  if (language == kLanguageChinese || language == kLanguageTraditional) return true;
  return language.empty() && primary_language(system) == kLangChinese;
}

std::string_view product_name(std::string_view language, LangId system) {
  if (language.empty()) {
    // Must come before the general Chinese test: 0x0404 & 0x3FF is 0x04, so Taiwan would otherwise
    // get the simplified name.
    if (is_traditional_system(system)) return kProductNameTraditional;
    if (primary_language(system) == kLangChinese) return kProductNameSimplified;
    return kProductNameLatin;
  }
  if (language == kLanguageChinese || language == "zh-Hans") return kProductNameSimplified;
  if (language == kLanguageTraditional) return kProductNameTraditional;
  return kProductNameLatin;
}

std::string localized(std::string_view language, LangId system, std::string_view zh, std::string_view en) {
  if (!chooses_chinese(language, system)) return std::string(en);
  const std::string_view name = product_name(language, system);
  std::string out;
  out.reserve(zh.size());
  std::size_t from = 0;
  // `from` marks the end of the last match in zh, so inserted names are not searched again.
  // Without a match the loop is skipped and the whole text is copied below.
  for (std::size_t at = zh.find(kProductNameSimplified); at != std::string_view::npos;
       at = zh.find(kProductNameSimplified, from)) {
    out.append(zh.substr(from, at - from));
    out.append(name);
    from = at + kProductNameSimplified.size();
  }
  out.append(zh.substr(from));
  return out;
}

// "zh-Hans" shows item 0, although product_name knows it.
int language_item(std::string_view language) {
  if (language == kLanguageChinese) return 1;
  if (language == kLanguageEnglish) return 2;
  if (language == kLanguageTraditional) return 3;
  return 0;
}

std::string_view language_from_item(long long item) {
  switch (item) {
    case 1:
      return kLanguageChinese;
    case 2:
      return kLanguageEnglish;
    case 3:
      return kLanguageTraditional;
    default:
      return kLanguageSystem;
  }
}

int quality_item(std::uint8_t quality) {
  if (quality == kQualitySmooth) return 0;
  if (quality == kQualitySharp) return 2;
  return 1;
}

// No selection gives Balanced, as does item 1.
std::uint8_t quality_from_item(long long item) {
  if (item == 0) return kQualitySmooth;
  if (item == 2) return kQualitySharp;
  return kQualityBalanced;
}

}  // namespace zelvane

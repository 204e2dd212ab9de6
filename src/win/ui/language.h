// Which of a text pair the sender shows, and the product's name in its three forms. The choice
// depends on the `language` preference and, for the empty value, on the Windows UI language.
// The system language is a parameter here so that the rules are tested without Windows; the
// Windows layer (language_win.h) reads it anew on every call, nothing is cached.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvane {

using LangId = std::uint16_t;

inline constexpr std::uint16_t kLangChinese = 0x04;  // PRIMARYLANGID of every Chinese LANGID
inline constexpr LangId kLangIdChineseTaiwan = 0x0404;
inline constexpr LangId kLangIdChinesePrc = 0x0804;
inline constexpr LangId kLangIdChineseHongKong = 0x0C04;
inline constexpr LangId kLangIdChineseMacao = 0x1404;
inline constexpr LangId kLangIdEnglishUs = 0x0409;

inline constexpr std::string_view kProductNameLatin = "Zelvane";
inline constexpr std::string_view kProductNameSimplified = "泽韵台";
inline constexpr std::string_view kProductNameTraditional = "澤韻臺";

// The `language` values the user interface writes; every comparison is exact and case-sensitive.
inline constexpr std::string_view kLanguageSystem = "";
inline constexpr std::string_view kLanguageChinese = "zh";
inline constexpr std::string_view kLanguageEnglish = "en";
inline constexpr std::string_view kLanguageTraditional = "zh-Hant";

// A fixed user text in both languages. The Chinese text names the product only as 泽韵台.
struct TextPair {
  std::string_view zh;
  std::string_view en;
};

// For a pair whose parts are built at run time (counts, device names).
struct OwnedTextPair {
  std::string zh;
  std::string en;
};

constexpr std::uint16_t primary_language(LangId id) { return id & 0x3FF; }

// The Chinese text is chosen for "zh" and "zh-Hant", and for the empty value on a Chinese system.
// "zh-Hans", "ZH" and anything else choose English.
bool chooses_chinese(std::string_view language, LangId system);

// Latin, Simplified or Traditional. Unlike chooses_chinese, "zh-Hans" gives the simplified name.
std::string_view product_name(std::string_view language, LangId system);

// The chosen text of the pair; in a Chinese text every 泽韵台 becomes product_name. English texts
// are returned as they are.
std::string localized(std::string_view language, LangId system, std::string_view zh, std::string_view en);
inline std::string localized(std::string_view language, LangId system, const TextPair& pair) {
  return localized(language, system, pair.zh, pair.en);
}
inline std::string localized(std::string_view language, LangId system, const OwnedTextPair& pair) {
  return localized(language, system, pair.zh, pair.en);
}

// Language combo boxes (main window 115, settings window 204): item 0 follows the system, then
// 简体中文, English and 繁體中文. Values outside the four show item 0.
int language_item(std::string_view language);
// The value for a selected item; item 0, CB_ERR and anything unknown give the empty value.
std::string_view language_from_item(long long item);

// Picture-quality box 104: Smooth (30), Balanced (60), Sharp (85); any other quality shows
// Balanced.
int quality_item(std::uint8_t quality);
std::uint8_t quality_from_item(long long item);

}  // namespace zelvane

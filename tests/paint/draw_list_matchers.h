// The two wordings most cases use, and small lookups over a draw list, so that a test names what
// it expects rather than indices.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "win/paint/draw_list.h"
#include "win/paint/pages.h"

namespace zelvane::paint::lookup {

inline const Wording kEnglish{"en", kLangIdEnglishUs};
inline const Wording kChinese{"zh", kLangIdEnglishUs};

template <class T>
std::vector<T> ops_of(const DrawList& list) {
  std::vector<T> out;
  for (const DrawOp& op : list) {
    if (const T* p = std::get_if<T>(&op)) out.push_back(*p);
  }
  return out;
}

inline std::optional<Text> text_op(const DrawList& list, std::string_view text) {
  for (const Text& t : ops_of<Text>(list)) {
    if (t.text == text) return t;
  }
  return std::nullopt;
}

}  // namespace zelvane::paint::lookup

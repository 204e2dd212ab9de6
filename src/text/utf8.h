// Checks and cuts on UTF-8 text from outside (environment, network names).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvane {

// One sequence read from text[at] (at < text.size()). A well-formed sequence gives its scalar
// value and length. Otherwise valid is false and length is that of the maximal ill-formed
// subsequence there (at least 1): the bytes a decoder replaces with one U+FFFD.
struct Utf8Sequence {
  char32_t scalar = 0;
  std::size_t length = 1;
  bool valid = false;
};
Utf8Sequence decode_utf8(std::string_view text, std::size_t at);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The first `count` Unicode scalar values of valid UTF-8 text (all of it when shorter).
std::string first_scalars(std::string_view valid_utf8, std::size_t count);

// Whether the scalar value has Unicode's White_Space property.
bool is_white_space(char32_t c);

// The text without the Unicode White_Space characters at its start and end (an input method types
// U+3000 for a blank, a pasted text may carry U+00A0). A sequence that is not well-formed ends the
// cut there and stays, as does everything between the first and the last other character.
std::string_view trim_white_space(std::string_view text);

}  // namespace zelvane

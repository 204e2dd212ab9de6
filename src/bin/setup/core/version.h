// Installation versions: three unsigned 32-bit numbers written "A.B.C", compared by number.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "util/error.h"

namespace zelvane::setup {

struct InstallerVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const InstallerVersion&) const = default;
};

inline constexpr std::string_view kIntegerEmpty = "cannot parse integer from empty string";
inline constexpr std::string_view kIntegerInvalidDigit = "invalid digit found in string";
inline constexpr std::string_view kIntegerTooLarge = "number too large to fit in target type";
inline constexpr std::string_view kInvalidVersion = "Invalid installation version";
inline constexpr std::string_view kNewerVersionInstalled =
    "已安装更新的版本，不能覆盖降级。 / A newer version is installed.";

// One unsigned 32-bit decimal number: digits, optionally after one '+'. The error is the first
// fault met reading left to right, in the integer parser's own words.
Result<std::uint32_t> parse_u32(std::string_view text);

// The text split at every '.'; the first part that is no number gives its parser error, and only
// when all are numbers does a count other than three give "Invalid installation version".
Result<InstallerVersion> parse_version(std::string_view text);

// Fails when the installed version is newer than this installer's own; equal or older passes.
// Parse errors (the installed text first) come back unchanged.
Status refuse_downgrade(std::string_view installed, std::string_view own);

}  // namespace zelvane::setup

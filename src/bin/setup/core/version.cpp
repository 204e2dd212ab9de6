/*
 * Parses dotted versions and refuses to install over a newer one. Text goes from refuse_downgrade
 * through parse_version to parse_u32, and the first error on that way comes back as it is.
 */
#include "bin/setup/core/version.h"

#include <limits>
#include <vector>

namespace zelvane::setup {

Result<std::uint32_t> parse_u32(std::string_view text) {
  if (text.empty()) return fail(std::string(kIntegerEmpty));
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  // A lone sign has no digit at all.
  if (digits.empty()) return fail(std::string(kIntegerInvalidDigit));
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail(std::string(kIntegerInvalidDigit));
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so value times ten plus nine stays well inside 64 bits.
    // "4294967296" fails at its last digit, before a later character is looked at.
    if (value > std::numeric_limits<std::uint32_t>::max()) return fail(std::string(kIntegerTooLarge));
  }
  return static_cast<std::uint32_t>(value);
}

Result<InstallerVersion> parse_version(std::string_view text) {
  std::vector<std::uint32_t> parts;
  std::size_t from = 0;
  // Empty parts count as parts: "1.2." ends with one and fails in parse_u32, not at the count
  // below.
  while (true) {
    const std::size_t dot = text.find('.', from);
    const std::string_view part = text.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
    auto number = parse_u32(part);
    if (!number) return std::unexpected(number.error());
    parts.push_back(*number);
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  if (parts.size() != 3) return fail(std::string(kInvalidVersion));
  return InstallerVersion{parts[0], parts[1], parts[2]};
}

Status refuse_downgrade(std::string_view installed, std::string_view own) {
  auto installed_version = parse_version(installed);
  if (!installed_version) return std::unexpected(installed_version.error());
  auto own_version = parse_version(own);
  if (!own_version) return std::unexpected(own_version.error());
  // Compares major, then minor, then patch, so 1.10.0 is newer than 1.9.0.
  if (*installed_version > *own_version) return fail(std::string(kNewerVersionInstalled));
  return {};
}

}  // namespace zelvane::setup

/*
 * Parses versions and refuses downgrades, checks install records, turns a FILETIME into a run
 * number and words two error boxes. check_install_record and refuse_downgrade share parse_version,
 * so a record that passes holds a version that can be compared. Nothing here keeps state between
 * calls.
 */
#include "bin/setup/flow/interim_core.h"

#include "win/monitors/display_rules.h"

namespace zelvane::setup {
namespace {

Result<std::uint32_t> parse_part(std::string_view part) {
  if (!part.empty() && part[0] == '+') part.remove_prefix(1);
  // An empty part and a lone "+" both end here and give the same error.
  if (part.empty()) return fail("cannot parse integer from empty string");
  std::uint64_t value = 0;
  bool too_large = false;
  for (char c : part) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Clamping keeps the next multiplication within 64 bits and lets the scan go on, so a bad
    // character later in the part outranks the size: "4294967296x" reports an invalid digit.
    if (value > 0xFFFFFFFFull) {
      too_large = true;
      value = 0xFFFFFFFFull;
    }
  }
  if (too_large) return fail("number too large to fit in target type");
  return static_cast<std::uint32_t>(value);
}

}  // namespace

Result<std::array<std::uint32_t, 3>> parse_version(std::string_view text) {
  std::array<std::uint32_t, 3> parts{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view piece =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    Result<std::uint32_t> n = parse_part(piece);
    if (!n) return std::unexpected(n.error());
    if (count < 3) parts[count] = *n;
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count != 3) return fail("Invalid installation version");
  return parts;
}

Status refuse_downgrade(std::string_view installed, std::string_view own) {
  auto a = parse_version(installed);
  if (!a) return std::unexpected(a.error());
  auto b = parse_version(own);
  if (!b) return std::unexpected(b.error());
  // The arrays compare from the first element on, so 2.0.0 is newer than 1.9.9.
  if (*a > *b) return fail("已安装更新的版本，不能覆盖降级。 / A newer version is installed.");
  return {};
}

Result<Json> check_install_record(std::string_view text) {
  Result<Json> parsed = parse_json(text);
  if (!parsed) return parsed;
  const Json& record = *parsed;
  const Json& instance = json_get(record, "instance");
  // The tests stop at the first that fails, so the string is taken out only once its type is
  // known.
  if (!record.is_object() || !instance.is_string() ||
      instance.get<std::string>() != win::OWNED_INSTANCE_ID ||
      !json_get(record, "driverOwned").is_boolean() ||
      !json_get(record, "configOwned").is_boolean()) {
    return fail("Invalid installation ownership record");
  }
  const Json& version = json_get(record, "version");
  if (!version.is_string()) return fail("Missing installation version");
  if (auto v = parse_version(version.get<std::string>()); !v) return std::unexpected(v.error());
  return parsed;
}

Result<std::string> run_number_from_filetime(std::uint64_t filetime) {
  constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;
  if (filetime < kUnixEpoch) return fail("second time provided was later than self");
  // Widened before the multiplication; a 64-bit product would wrap for far-future times.
  unsigned __int128 ns = static_cast<unsigned __int128>(filetime - kUnixEpoch) * 100u;
  std::string digits;
  // Runs at least once, so the epoch itself gives "0". Digits come lowest first, hence each goes
  // in at the front.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(ns % 10)));
    ns /= 10;
  } while (ns != 0);
  return digits;
}

std::string failure_box_text(const Error& error) {
  return "操作未完成：" + error.chain_text() + "\n\n未关闭驱动签名检查，也未修改其他显示驱动。";
}

std::string launch_failed_box_text(const Error& error) {
  return "安装已完成，未能自动打开：" + error.chain_text() +
         "\n请从开始菜单打开 Zelvane。\nInstalled. Open Zelvane from the Start menu.";
}

}  // namespace zelvane::setup

/*
 * Takes paths apart as text, without asking the file system. The three comparisons all go through
 * folded and so agree on which paths are equal, while join_path and parent_path cut and extend the
 * text itself. "." and ".." are ordinary names here and are not resolved.
 */
#include "bin/setup/flow/flow_paths.h"

#include <algorithm>

namespace zelvane::setup {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_drive(std::string_view component) {
  return component.size() == 2 && component[1] == ':' &&
         ((component[0] >= 'A' && component[0] <= 'Z') ||
          (component[0] >= 'a' && component[0] <= 'z'));
}

std::string fold_drive(std::string component) {
  // is_drive has proved an ASCII letter, so 'a' or above means lower case, and 32 less is its
  // capital: "c:" becomes "C:".
  if (is_drive(component) && component[0] >= 'a') component[0] = static_cast<char>(component[0] - 32);
  return component;
}

std::vector<std::string> folded(std::string_view path) {
  std::vector<std::string> parts = path_components(path);
  // Only the first component can be a drive: "c:/Apps" equals "C:\Apps" but not "C:\apps".
  if (!parts.empty()) parts[0] = fold_drive(std::move(parts[0]));
  return parts;
}

}  // namespace

std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !is_separator(path[i])) ++i;
    // After trailing separators start is at the end of the text, and this test keeps an empty
    // component out.
    if (i > start) parts.emplace_back(path.substr(start, i - start));
  }
  return parts;
}

std::string join_path(std::string_view a, std::string_view b) {
  std::string out(a);
  if (!out.empty() && !is_separator(out.back())) out += '\\';
  out += b;
  return out;
}

// "C:\Apps\x\" loses the trailing separator, then "x", then the separator before it, which leaves
// "C:\Apps". That gives "C:\", and "C:\" gives none.
std::optional<std::string> parent_path(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && is_separator(path[end - 1])) --end;
  std::size_t cut = end;
  while (cut > 0 && !is_separator(path[cut - 1])) --cut;
  if (cut == 0) return std::nullopt;  // one component, or nothing at all
  std::size_t keep = cut;
  while (keep > 0 && is_separator(path[keep - 1])) --keep;
  if (keep == 0) return std::nullopt;  // "\name": the root has no name to keep
  std::string parent(path.substr(0, keep));
  if (is_drive(parent)) parent += '\\';  // "C:" alone would mean the drive's current folder
  return parent;
}

std::string last_component(std::string_view path) {
  std::vector<std::string> parts = path_components(path);
  return parts.empty() ? std::string() : parts.back();
}

bool same_path(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

bool path_starts_with(std::string_view inner, std::string_view outer) {
  std::vector<std::string> in = folded(inner);
  std::vector<std::string> out = folded(outer);
  // The size test must come first, because std::equal reads as many elements of in as out has.
  return out.size() <= in.size() && std::equal(out.begin(), out.end(), in.begin());
}

int compare_paths(std::string_view a, std::string_view b) {
  std::vector<std::string> x = folded(a);
  std::vector<std::string> y = folded(b);
  auto r = std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace zelvane::setup

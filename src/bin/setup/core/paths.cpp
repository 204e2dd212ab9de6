#include "bin/setup/core/paths.h"

#include <algorithm>

namespace zelvane::setup {

namespace {

constexpr bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_drive(std::string_view component) {
  if (component.size() != 2 || component[1] != ':') return false;
  const char letter = component[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Components with a drive letter folded to lower case, ready to compare.
std::vector<std::string> comparable_components(std::string_view path) {
  std::vector<std::string> parts = path_components(path);
  if (!parts.empty() && is_drive(parts.front())) parts.front()[0] = lower_ascii(parts.front()[0]);
  return parts;
}

struct Span {
  std::size_t begin;
  std::size_t end;
};

// Where each component lies in the text; a leading separator run is the root component.
std::vector<Span> component_spans(std::string_view path) {
  std::vector<Span> spans;
  std::size_t at = 0;
  if (!path.empty() && is_separator(path.front())) {
    spans.push_back({0, 1});
    while (at < path.size() && is_separator(path[at])) ++at;
  }
  while (at < path.size()) {
    const std::size_t begin = at;
    while (at < path.size() && !is_separator(path[at])) ++at;
    spans.push_back({begin, at});
    while (at < path.size() && is_separator(path[at])) ++at;
  }
  return spans;
}

}  // namespace

std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> parts;
  for (const Span& span : component_spans(path)) {
    parts.emplace_back(span.begin == 0 && is_separator(path.front()) ? std::string_view("\\")
                                                                      : path.substr(span.begin, span.end - span.begin));
  }
  return parts;
}

std::string join_path(std::string_view a, std::string_view b) {
  std::string out(a);
  if (!out.empty() && !is_separator(out.back())) out += '\\';
  out += b;
  return out;
}

std::optional<std::string> parent_path(std::string_view path) {
  const std::vector<Span> spans = component_spans(path);
  if (spans.size() < 2) return std::nullopt;
  const Span& parent = spans[spans.size() - 2];
  const std::string_view head = path.substr(0, parent.end);
  // "C:" alone would name the drive's current folder, not its root.
  if (spans.size() == 2 && is_drive(head)) return std::string(head) + '\\';
  return std::string(head);
}

std::string last_component(std::string_view path) {
  const std::vector<Span> spans = component_spans(path);
  if (spans.empty()) return {};
  const Span& last = spans.back();
  const std::string_view name = path.substr(last.begin, last.end - last.begin);
  // A root or a drive names no entry of a folder.
  if ((last.begin == 0 && is_separator(path.front())) || (spans.size() == 1 && is_drive(name))) return {};
  return std::string(name);
}

bool same_path(std::string_view a, std::string_view b) {
  return comparable_components(a) == comparable_components(b);
}

bool path_starts_with(std::string_view inner, std::string_view outer) {
  const std::vector<std::string> in = comparable_components(inner);
  const std::vector<std::string> out = comparable_components(outer);
  return out.size() <= in.size() && std::equal(out.begin(), out.end(), in.begin());
}

int compare_paths(std::string_view a, std::string_view b) {
  const std::vector<std::string> left = comparable_components(a);
  const std::vector<std::string> right = comparable_components(b);
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int c = left[i].compare(right[i]);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

}  // namespace zelvane::setup

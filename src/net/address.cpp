#include "net/address.h"

#include <charconv>
#include <optional>
#include <vector>

#include "text/hex.h"
#include "util/bytes.h"

namespace zelvane {
namespace {

constexpr const char* kBadIp = "invalid IP address syntax";
constexpr const char* kBadSocketAddress = "invalid socket address syntax";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <class T>
std::optional<T> parse_decimal(std::string_view text, T max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > max) return std::nullopt;
  }
  return static_cast<T>(value);
}

std::optional<std::array<std::uint8_t, 4>> parse_v4(std::string_view text) {
  std::array<std::uint8_t, 4> out{};
  for (int i = 0; i < 4; ++i) {
    std::size_t dot = i < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view part = text.substr(0, dot);
    // A leading zero would read as octal to some parsers; refuse it rather than guess.
    if (part.size() > 1 && part[0] == '0') return std::nullopt;
    auto v = parse_decimal<std::uint8_t>(part, 255);
    if (!v || part.size() > 3) return std::nullopt;
    out[static_cast<std::size_t>(i)] = *v;
    text = i < 3 ? text.substr(dot + 1) : std::string_view{};
  }
  return out;
}

std::optional<std::array<std::uint8_t, 16>> parse_v6(std::string_view text) {
  std::vector<std::uint16_t> head, tail;
  bool compressed = false;
  std::size_t embedded_v4 = 0;  // 16-bit groups taken by a trailing IPv4 part
  std::array<std::uint8_t, 4> v4{};

  auto parse_groups = [&](std::string_view part, std::vector<std::uint16_t>& groups,
                          bool may_end_in_v4) -> bool {
    if (part.empty()) return true;
    std::size_t start = 0;
    while (true) {
      std::size_t colon = part.find(':', start);
      std::string_view group = part.substr(start, colon == std::string_view::npos ? part.npos
                                                                                  : colon - start);
      if (colon == std::string_view::npos && may_end_in_v4 &&
          group.find('.') != std::string_view::npos) {
        auto parsed = parse_v4(group);
        if (!parsed) return false;
        v4 = *parsed;
        embedded_v4 = 2;
        return true;
      }
      if (group.empty() || group.size() > 4) return false;
      std::uint32_t value = 0;
      for (char c : group) {
        int h = hex_digit_value(c);
        if (h < 0) return false;
        value = value * 16 + static_cast<std::uint32_t>(h);
      }
      groups.push_back(static_cast<std::uint16_t>(value));
      if (colon == std::string_view::npos) return true;
      start = colon + 1;
    }
  };

  std::size_t gap = text.find("::");
  if (gap != std::string_view::npos) {
    compressed = true;
    if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    if (!parse_groups(text.substr(0, gap), head, false)) return std::nullopt;
    if (!parse_groups(text.substr(gap + 2), tail, true)) return std::nullopt;
  } else {
    if (!parse_groups(text, head, true)) return std::nullopt;
  }
  std::size_t total = head.size() + tail.size() + embedded_v4;
  if (compressed ? total > 7 : total != 8) return std::nullopt;

  std::array<std::uint16_t, 8> groups{};
  for (std::size_t i = 0; i < head.size(); ++i) groups[i] = head[i];
  std::size_t tail_start = 8 - embedded_v4 - tail.size();
  for (std::size_t i = 0; i < tail.size(); ++i) groups[tail_start + i] = tail[i];
  std::array<std::uint8_t, 16> out{};
  for (std::size_t i = 0; i < 8; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
    out[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
  }
  if (embedded_v4) {
    for (std::size_t i = 0; i < 4; ++i) out[12 + i] = v4[i];
  }
  return out;
}

}  // namespace

IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress ip;
  ip.bytes[0] = a;
  ip.bytes[1] = b;
  ip.bytes[2] = c;
  ip.bytes[3] = d;
  return ip;
}

IpAddress IpAddress::v6(const std::array<std::uint8_t, 16>& bytes) {
  IpAddress ip;
  ip.is_v6 = true;
  ip.bytes = bytes;
  return ip;
}

std::string IpAddress::to_string() const {
  if (!is_v6) {
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
           std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
  }
  std::array<std::uint16_t, 8> g{};
  for (std::size_t i = 0; i < 8; ++i) {
    g[i] = load_be16(bytes.data() + 2 * i);
  }
  // Longest run of two or more zero groups, the first one on a tie.
  int best_start = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    if (g[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && g[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len && j - i >= 2) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static const char* kHex = "0123456789abcdef";
  auto group_text = [&](std::uint16_t v) {
    std::string s;
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int nibble = (v >> shift) & 0xF;
      if (nibble || started || shift == 0) {
        s += kHex[nibble];
        started = true;
      }
    }
    return s;
  };
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    out += group_text(g[static_cast<std::size_t>(i)]);
  }
  return out;
}

std::string SocketAddress::to_string() const {
  if (!ip.is_v6) return ip.to_string() + ":" + std::to_string(port);
  std::string out = "[" + ip.to_string();
  if (scope_id != 0) out += "%" + std::to_string(scope_id);
  return out + "]:" + std::to_string(port);
}

bool is_link_local_v6(const IpAddress& ip) {
  return ip.is_v6 && (load_be16(ip.bytes.data()) & 0xFFC0) == 0xFE80;
}

Result<IpAddress> parse_ip_address(std::string_view text) {
  if (text.find(':') != std::string_view::npos) {
    if (auto v6 = parse_v6(text)) return IpAddress::v6(*v6);
  } else if (auto v4 = parse_v4(text)) {
    return IpAddress::v4((*v4)[0], (*v4)[1], (*v4)[2], (*v4)[3]);
  }
  return fail(kBadIp);
}

Result<SocketAddress> parse_socket_address(std::string_view text) {
  SocketAddress out;
  std::string_view host, port;
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return fail(kBadSocketAddress);
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    std::size_t percent = host.find('%');
    if (percent != std::string_view::npos) {
      auto scope = parse_decimal<std::uint32_t>(host.substr(percent + 1), 0xFFFFFFFFu);
      if (!scope) return fail(kBadSocketAddress);
      out.scope_id = *scope;
      host = host.substr(0, percent);
    }
    auto v6 = parse_v6(host);
    if (!v6) return fail(kBadSocketAddress);
    out.ip = IpAddress::v6(*v6);
  } else {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return fail(kBadSocketAddress);
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    auto v4 = parse_v4(host);
    if (!v4) return fail(kBadSocketAddress);
    out.ip = IpAddress::v4((*v4)[0], (*v4)[1], (*v4)[2], (*v4)[3]);
  }
  auto p = parse_decimal<std::uint16_t>(port, 65535);
  if (!p) return fail(kBadSocketAddress);
  out.port = *p;
  return out;
}

}  // namespace zelvane

// JSON from outside the process (receivers, files) is read only through parse_json: it never
// throws, and it refuses deep nesting up front, because nlohmann's parser and dump recurse and a
// small message nested thousands deep would otherwise overflow a thread's stack later.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "util/error.h"

namespace zelvane {

using Json = nlohmann::json;

inline constexpr int kMaxJsonDepth = 128;

// Any JSON text (not only objects). The error carries the reader's own message.
Result<Json> parse_json(std::string_view text);

// Compact text with keys in byte order (nlohmann's default object is such a map). Invalid UTF-8
// in strings is replaced rather than thrown on.
std::string dump_compact(const Json& value);

// The value rule for numbers from a receiver: only a JSON integer without sign, fraction or
// exponent counts (nlohmann keeps those as number_unsigned).
std::optional<std::uint64_t> json_unsigned(const Json& value);

// The value of key when value is an object holding it; JSON null otherwise.
const Json& json_get(const Json& value, std::string_view key);

// The string at key, when there is one.
std::optional<std::string> json_string(const Json& value, std::string_view key);

}  // namespace zelvane

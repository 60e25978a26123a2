// Reading the replies of the stack's HTTP services, and putting typed words into their paths.
//
// Typed members: a gateway reads a reply member by the JSON type it must have. A member that is
// absent or of another type counts as missing (nothing); a reply that is not a JSON object has no
// members. Texts read here come from a peer: print them through the output helpers or
// terminal_text, never raw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vorq/error.hpp"
#include "vorq/json_read.hpp"

namespace vorq::reply {

// Longest reply body a service may send where JSON is expected, as long as a node's reply line:
// its parsed value must fit the JSON reader's heap limit beside it.
inline constexpr std::size_t k_max_json_body_bytes = std::size_t{16} * 1024 * 1024;

// Deepest nesting of arrays and objects in a service reply: printing and freeing a value recurse
// once per level.
inline constexpr std::size_t k_max_json_depth = 128;

// A reply body read as one JSON value by the shared bounded reader (vorq/json_read.hpp). Error:
// "error decoding response body", whose cause is the reader's message ("number overflow parsing
// '1e400'", "JSON nested deeper than 128 levels", "JSON value would take vorq past 160 MiB of memory").
Result<JsonValue> decode_json_body(std::string_view body);

// A JSON integer from 0 to 2^64-1 (not a number with a fraction or an exponent, not negative).
std::optional<std::uint64_t> unsigned_member(const nlohmann::json& reply, std::string_view name);
// A JSON string.
std::optional<std::string> text_member(const nlohmann::json& reply, std::string_view name);
// Any JSON number, as a 64-bit float.
std::optional<double> number_member(const nlohmann::json& reply, std::string_view name);
// A JSON array.
const nlohmann::json* list_member(const nlohmann::json& reply, std::string_view name);

// `text` as a query value: every byte outside A-Z, a-z, 0-9, "-", ".", "_" and "~" written as "%"
// and two upper-case hexadecimal digits, so the text cannot add parameters or a fragment.
std::string percent_encoded(std::string_view text);

// `text` as one path segment: percent_encoded, and the segments "." and ".." written as %2E and
// %2E%2E, so the text cannot add segments, climb out of its place, or add a query or a fragment.
std::string path_segment(std::string_view text);

}  // namespace vorq::reply

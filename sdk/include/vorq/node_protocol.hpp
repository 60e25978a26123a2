// The wire rules of the node JSON-RPC client as pure functions over texts and values: the request
// line, the decoding and trimming of reply lines, the depth-limited JSON reader and the checks of
// the reply envelope, strung together for one reply line by read_reply_line. The transport in
// node.cpp adds only the TCP connection and the reading of lines.
// They are reachable as vorq::name and vorq::node_wire::name.
#pragma once

#include "vorq/text.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "vorq/json_read.hpp"
#include "vorq/node_errors.hpp"

namespace vorq {
inline namespace node_wire {

// Deepest nesting of arrays and objects the JSON reader accepts.
inline constexpr int k_max_json_depth = 127;

// The request line of one attempt: {"id":N,"jsonrpc":"2.0","method":..,"params":..} written
// compactly with sorted keys, and one LF. Fails with Json when a text is not valid UTF-8.
std::variant<std::string, NodeRpcError> request_line(std::uint64_t id, std::string_view method,
                                                     const nlohmann::json& params);


// Reads exactly one JSON value with the shared bounded reader (vorq/json_read.hpp): only space,
// tab, CR and LF may surround it, arrays and objects nest at most k_max_json_depth deep, and the
// process stays within the reader's heap limit; bytes that are not UTF-8 are refused or mended as
// `invalid_utf8` says. On failure returns the reader's message.
std::variant<JsonValue, std::string> read_json_text(std::string_view text, InvalidUtf8 invalid_utf8 = InvalidUtf8::refuse);

// Reads an id string as an unsigned 64-bit decimal: digits with one optional leading "+".
std::optional<std::uint64_t> read_id_text(std::string_view text);

// Checks a parsed reply against the attempt's id and returns its `result` (null when absent, or
// when the reply is not an object or has no members), moved out of the reply, or the kind that
// rejects it.
std::variant<JsonValue, NodeRpcError> check_reply(JsonValue reply, std::uint64_t id, std::string_view method);

// One reply line (its LF, when present, included) as the transport reads it: trimmed of white
// space, read with read_json_text with each invalid UTF-8 sequence read as U+FFFD (failure: Json)
// and checked with check_reply. A line that is blank after trimming gives EmptyResponseLine, which the
// transport takes as "read the next line". Takes any bytes.
std::variant<JsonValue, NodeRpcError> read_reply_line(std::string_view line, std::uint64_t id,
                                                     std::string_view method);

}  // namespace node_wire
}  // namespace vorq

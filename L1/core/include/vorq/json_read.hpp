// The one reader of JSON that comes from outside (node replies, service replies, a typed params
// text): it never throws, bounds the nesting, and bounds the memory the process holds while it
// reads, so hostile replies, one or many at once, end in an error of the reply's kind and never in
// a crash or in swap.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace vorq {

// The most heap (vorq/heap_gauge.hpp) the whole process may hold while it reads outside JSON. The
// count covers everything alive at once on every thread: replies read earlier and still held, the
// texts being read and their mended copies, and the value being built, so a command that holds
// several replies, or reads them side by side, is bounded as a whole and not one reply at a time.
// 160 MiB holds every real reply of the stack (full blocks, a mempool of 100 000 entries,
// thousands of workers) and leaves room, below 256 MiB for the process, for what a command makes of
// the values once read.
inline constexpr std::size_t k_json_heap_limit = std::size_t{160} * 1024 * 1024;

// What the reader does with bytes that are not UTF-8: refuse the text (a syntax failure), or read
// each invalid sequence as U+FFFD, as a node's reply line is read.
enum class InvalidUtf8 { refuse, mend };

struct JsonReadOptions {
    std::size_t max_depth = 128;                 // deepest nesting of arrays and objects
    std::size_t heap_limit = k_json_heap_limit;  // most heap the process may hold while reading
    InvalidUtf8 invalid_utf8 = InvalidUtf8::refuse;
};

struct JsonReadFailure {
    enum class Kind {
        syntax,          // not one JSON value (a number out of range included)
        too_deep,        // arrays and objects nest deeper than max_depth
        over_heap_limit,  // reading on would take the process's heap past heap_limit
    };
    Kind kind = Kind::syntax;
    // syntax: the JSON library's message without its prefix ("number overflow parsing '1e400'");
    // too_deep: "recursion limit exceeded at line {} column {}";
    // over_heap_limit: "JSON value would take vorq past {limit} of memory" ("160 MiB", or bytes).
    std::string message;
};

// Whether outside JSON text that is still being received (a node's reply line, on any thread) may
// take `bytes` more of the process's heap: the room the reader looks for. A buffer that grows only
// where this holds keeps the texts received beside a reading inside the same bound.
bool json_text_has_room(std::size_t bytes, std::size_t heap_limit = k_json_heap_limit) noexcept;

// The reader's failure for a text the process has no room for: kind over_heap_limit.
JsonReadFailure json_heap_limit_failure(std::size_t heap_limit = k_json_heap_limit);

// Reads exactly one JSON value; only space, tab, CR and LF may surround it. One text is read at a
// time in the whole process, so what one reading holds in passing is never beside another's. The
// heap must have room first for the mended copy of the text, when it is mended, and for eight
// times the text's longest token (the JSON library's copies of a token while it reads it and, when
// it refuses it, reports it), room that stays kept all along; then it is looked at after every
// value, member and container built, and before an array moves to a larger block, with room kept
// for what freeing the value takes (the JSON library frees a value through a vector of its
// children), and reading stops (freeing what it built) at the first look that finds no room.
std::variant<nlohmann::json, JsonReadFailure> read_json(std::string_view text, const JsonReadOptions& options = {});

}  // namespace vorq

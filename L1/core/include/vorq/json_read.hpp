// The one reader of JSON that comes from outside (node replies, service replies, a typed params
// text): it never throws, bounds the nesting, and bounds the memory the process holds while it
// reads, so hostile replies, one or many at once, end in an error of the reply's kind and never in
// a crash or in swap.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "vorq/error.hpp"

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
    // Where the reader keeps the most heap any of its looks asked for (the process's heap then and
    // the room looked for), when given: the least limit under which it reads this text.
    std::size_t* most_heap_asked = nullptr;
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
// take `bytes` more of the process's heap beside the room a reading under way keeps for its next
// step. A buffer that grows only where this holds keeps the texts received beside a reading
// inside the same bound.
bool json_text_has_room(std::size_t bytes, std::size_t heap_limit = k_json_heap_limit) noexcept;

// The reader's failure for a text the process has no room for: kind over_heap_limit.
JsonReadFailure json_heap_limit_failure(std::size_t heap_limit = k_json_heap_limit);

// Frees what `value` holds, depth first: each container's children before the container, so that
// freeing takes no heap beyond what the value holds. (The JSON library's own destructor first moves
// all of a container's children into a vector of their own, and each nested container's children
// onto its end, which can take three times a slot for every value below the root.) `value` is left
// an empty container of its kind, or as it was for any other kind.
void release_json(nlohmann::json& value) noexcept;

// A value read by read_json, which frees itself with release_json. Moves only: a reply's value is
// never copied.
class JsonValue {
public:
    JsonValue() noexcept = default;
    explicit JsonValue(nlohmann::json value) noexcept : m_value(std::move(value)) {}
    JsonValue(JsonValue&& other) noexcept = default;
    JsonValue& operator=(JsonValue&& other) noexcept;
    JsonValue(const JsonValue&) = delete;
    JsonValue& operator=(const JsonValue&) = delete;
    ~JsonValue() { release_json(m_value); }

    nlohmann::json& operator*() noexcept { return m_value; }
    const nlohmann::json& operator*() const noexcept { return m_value; }
    nlohmann::json* operator->() noexcept { return &m_value; }
    const nlohmann::json* operator->() const noexcept { return &m_value; }

private:
    nlohmann::json m_value;
};

// A Result holding a value read reaches its JSON through `*` and `->`; value() is the JsonValue.
template <>
struct ResultAccess<JsonValue> {
    static nlohmann::json& get(JsonValue& value) { return *value; }
    static const nlohmann::json& get(const JsonValue& value) { return *value; }
};

// Reads exactly one JSON value; only space, tab, CR and LF may surround it. One text is read at a
// time in the whole process, so what one reading holds in passing is never beside another's. The
// heap must have room first for the mended copy of the text, when it is mended. Then it is looked
// at before the JSON library reads its first token, after every value, member and container built,
// and before an array moves to a larger block. Each look keeps room only for what comes before the
// next one: the library's reading of one more token, which a model of the library reads ahead and
// prices (its buffers for the token and, where it refuses the token, the copies its report makes).
// Reading stops at the first look that finds no room, and what it built is freed within the limit,
// as the value read is later (JsonValue).
std::variant<JsonValue, JsonReadFailure> read_json(std::string_view text, const JsonReadOptions& options = {});

}  // namespace vorq

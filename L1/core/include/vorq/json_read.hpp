// The one reader of JSON that comes from outside (node replies, service replies, a typed params
// text): it never throws, bounds the nesting, and bounds the memory the parsed value may take, so
// a hostile reply ends in an error of the reply's kind and never in a crash or in swap.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace vorq {

// Memory a parsed value may take. The parsed tree costs up to about 30 times its text (an empty
// object in an array takes 3 bytes of text and about 80 bytes of memory), so the budget, not the
// text's length, is what bounds a reply: 160 MiB holds every real reply of the stack (full blocks,
// a mempool of 100 000 entries, thousands of workers) and keeps the whole process far below
// 256 MiB with the reply's own bytes beside it.
inline constexpr std::size_t k_json_memory_budget = std::size_t{160} * 1024 * 1024;

struct JsonReadLimits {
    std::size_t max_depth = 128;                       // deepest nesting of arrays and objects
    std::size_t memory_budget = k_json_memory_budget;  // estimated bytes of the parsed value
};

struct JsonReadFailure {
    enum class Kind {
        syntax,       // not one JSON value (a number out of range included)
        too_deep,     // arrays and objects nest deeper than max_depth
        over_budget,  // the parsed value would take more than memory_budget
    };
    Kind kind = Kind::syntax;
    // syntax: the JSON library's message without its prefix ("number overflow parsing '1e400'");
    // too_deep: "recursion limit exceeded at line {} column {}";
    // over_budget: "JSON value needs more than {budget} of memory" ("160 MiB", or bytes).
    std::string message;
};

// Reads exactly one JSON value; only space, tab, CR and LF may surround it. The memory the value
// takes is estimated while it is built (every value, member, text and container counted at what
// the allocator gives it), and reading stops at the first value that would exceed the budget.
std::variant<nlohmann::json, JsonReadFailure> read_json(std::string_view text, const JsonReadLimits& limits = {});

}  // namespace vorq

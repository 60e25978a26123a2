// A quick pass over a settings document before the TOML library parses it. The library recurses
// once per key part and per nesting level, and checks the first character of a table header only
// with a debug assertion; this pass refuses, with a fault that points into the document, what
// would make it crash: overlong dotted keys, values nested too deep, and a table header that does
// not start with a key. Every document it lets through is parsed (or rejected) by the library
// itself, with the library's own messages.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorq {

// More parts than any settings key has, with a wide margin.
inline constexpr std::size_t k_toml_max_key_parts = 32;
// Deeper than any settings value, with a wide margin.
inline constexpr std::size_t k_toml_max_nesting = 32;

struct TomlGuardFault {
    std::size_t line = 0;    // from 1
    std::size_t column = 0;  // from 1, in characters
    std::string description;
};

// The first of the faults above in `document`, or nothing when the library may parse it.
std::optional<TomlGuardFault> toml_guard_fault(std::string_view document);

}  // namespace vorq

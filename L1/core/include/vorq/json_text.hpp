// Text-level helpers of the JSON readers: the depth scan that guards recursion and the message
// form of the JSON library's exceptions.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vorq {

// Line and column (1-based, in bytes) of the bracket that first opens nesting level `limit` + 1,
// brackets inside strings not counted; nothing when no array or object nests that deep. A stray
// closing bracket never takes the depth below zero.
std::optional<std::pair<std::size_t, std::size_t>> json_too_deep_at(std::string_view text, std::size_t limit);

// The JSON library's message without its "[json.exception.kind.N] " prefix, the text it quotes
// from what it read ("number overflow parsing '…'", "…; last read: '…'") cut to its text_excerpt.
std::string json_error_text(const std::exception& e);

}  // namespace vorq

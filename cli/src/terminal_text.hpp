// Text from outside (node replies, service replies) made safe to print on the operator's terminal:
// control characters cannot reach the terminal, so a hostile peer cannot move the cursor, rewrite
// lines, change the title or colours, or fake report lines. Also the cuts of short displays: by
// characters, and by bytes for the hash displays measured in bytes. Pure functions; none fails.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vorq/error.hpp"

namespace vorq {

// Replacement written in place of each control character and each invalid UTF-8 sequence.
inline constexpr std::string_view k_control_replacement = "\uFFFD";

// `text` with every C0 control (U+0000..U+001F, ESC included), DEL and C1 control
// (U+0080..U+009F) replaced by U+FFFD; invalid UTF-8 sequences become U+FFFD as well.
std::string terminal_text(std::string_view text);

// The same for text of several lines (an error report): line feeds and tabs stay, every other
// control character and invalid UTF-8 becomes U+FFFD.
std::string terminal_lines(std::string_view text);

// The same error with its message and every cause passed through terminal_text.
Error terminal_error(const Error& error);

// A JSON value as text for the terminal: pretty with `indent` blanks per level, or compact on one
// line when `indent` is negative (objects with sorted keys). Control characters inside strings
// are written as \u escapes (DEL and C1 too, which the JSON writer leaves raw), so the text is
// still the same JSON value. Invalid UTF-8 inside strings is written as U+FFFD.
std::string terminal_json(const nlohmann::json& value, int indent);

// The same text handed to `sink` in pieces of about 64 KiB, so writing out a large value never
// holds its whole text.
void stream_terminal_json(const nlohmann::json& value, int indent, const std::function<void(std::string_view)>& sink);

struct CharPrefix {
    std::string_view text;  // the first characters
    bool cut = false;       // whether characters follow them
};

// The first `chars` characters (Unicode scalar values) of `text`; a byte that does not start a
// valid UTF-8 character counts as one character.
CharPrefix char_prefix(std::string_view text, std::size_t chars);

// The first `max_bytes` bytes of `text`, moved back to the start of a UTF-8 character when the
// cut would split one; the whole text when it is `max_bytes` bytes or shorter.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

}  // namespace vorq

// Text from a node or a service made fit for a view: cut to a number of characters, then cleaned
// of control characters (terminal_text). Cutting first keeps the work of each frame bounded by
// what the screen can show, however long the text a peer sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorq::tui {

struct CharPrefix {
    std::string_view text;  // the first characters
    bool cut = false;       // whether characters follow them
};

// The first `chars` characters (Unicode scalar values) of `text`; a byte that does not start a
// valid UTF-8 character counts as one character.
CharPrefix char_prefix(std::string_view text, std::size_t chars);

// The first `chars` characters of `text` with control characters and invalid UTF-8 replaced.
std::string screen_text(std::string_view text, std::size_t chars);

}  // namespace vorq::tui

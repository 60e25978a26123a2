/*
 * Cuts text to `chars` characters first, then cleans it for the terminal.
 */
#include "views/view_text.hpp"

#include "terminal_text.hpp"

namespace vorq::tui {

std::string screen_text(std::string_view text, std::size_t chars) { return terminal_text(char_prefix(text, chars).text); }

}  // namespace vorq::tui

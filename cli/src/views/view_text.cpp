#include "views/view_text.hpp"

#include <utf8proc.h>

#include "terminal_text.hpp"

namespace vorq::tui {

CharPrefix char_prefix(std::string_view text, std::size_t chars) {
    std::size_t pos = 0;
    for (std::size_t taken = 0; taken < chars && pos < text.size(); ++taken) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                                    static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
        pos += n > 0 ? static_cast<std::size_t>(n) : 1;
    }
    return CharPrefix{text.substr(0, pos), pos < text.size()};
}

std::string screen_text(std::string_view text, std::size_t chars) { return terminal_text(char_prefix(text, chars).text); }

}  // namespace vorq::tui

#include "vorq/json_text.hpp"

#include <array>

#include "vorq/text.hpp"

namespace vorq {

std::optional<std::pair<std::size_t, std::size_t>> json_too_deep_at(std::string_view text, std::size_t limit) {
    std::size_t line = 1;
    std::size_t column = 0;
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        ++column;
        if (c == '\n') {
            ++line;
            column = 0;
            continue;
        }
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return std::pair{line, column};
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

std::string json_error_text(const std::exception& e) {
    std::string_view what = e.what();
    if (!what.empty() && what.front() == '[') {
        const auto close = what.find("] ");
        if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    // The library quotes the text it read after the first of these words, and closes the quote at
    // the end of the message or before the fixed "; expected ..." it may add ("; expected ']'").
    // The text itself may hold quotes.
    static constexpr std::array<std::string_view, 2> k_openers = {"last read: '", "parsing '"};
    static constexpr std::string_view k_expected = "'; expected ";
    static constexpr std::size_t k_longest_expected = 32;
    std::size_t first = std::string_view::npos;  // where the first opener starts
    std::size_t open = std::string_view::npos;   // and where the quoted text starts
    for (const std::string_view opener : k_openers) {
        const std::size_t at = what.find(opener);
        if (at < first) {
            first = at;
            open = at + opener.size();
        }
    }
    if (open == std::string_view::npos) return std::string(what);
    std::size_t close = what.rfind(k_expected);
    const bool expected_follows = close != std::string_view::npos && close >= open &&
                                  what.size() - close <= k_expected.size() + k_longest_expected;
    if (!expected_follows) {
        if (!what.ends_with('\'') || what.size() - 1 < open) return std::string(what);
        close = what.size() - 1;
    }
    std::string out(what.substr(0, open));
    out += text_excerpt(what.substr(open, close - open));
    out += what.substr(close);
    return out;
}

}  // namespace vorq

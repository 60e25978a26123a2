#include "config/toml_guard.hpp"

#include <fmt/format.h>

namespace vorq {

namespace {

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A character as the fault shows it: itself, or an escape for a control character.
std::string shown_char(std::string_view rest) {
    const auto c = static_cast<unsigned char>(rest.front());
    if (c < 0x20 || c == 0x7F) return fmt::format("\\u{{{:x}}}", c);
    std::size_t length = 1;
    while (length < rest.size() && length < 4 && (static_cast<unsigned char>(rest[length]) & 0xC0) == 0x80) ++length;
    return std::string(rest.substr(0, c < 0x80 ? 1 : length));
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    std::optional<TomlGuardFault> run() {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            switch (c) {
            case '"':
            case '\'':
                skip_string(c);
                m_line_start = false;
                continue;
            case '#':
                while (m_pos < m_text.size() && m_text[m_pos] != '\n') advance();
                continue;
            case '\n':
                m_dots = 0;
                m_line_start = true;
                advance();
                continue;
            case ' ':
            case '\t':
            case '\r':
                advance();
                continue;
            case '.':
                if (++m_dots >= k_toml_max_key_parts)
                    return fault(fmt::format("dotted key with more than {} parts", k_toml_max_key_parts));
                break;
            case '[':
                if (m_depth == 0 && m_line_start) {
                    if (auto header = check_header()) return header;
                }
                [[fallthrough]];
            case '{':
                m_dots = 0;
                if (++m_depth > k_toml_max_nesting)
                    return fault(fmt::format("arrays and tables nested deeper than {} levels", k_toml_max_nesting));
                break;
            case ']':
            case '}':
                m_dots = 0;
                if (m_depth > 0) --m_depth;
                break;
            case '=':
            case ',':
                m_dots = 0;
                break;
            default: break;
            }
            m_line_start = false;
            advance();
        }
        return std::nullopt;
    }

private:
    // One byte forward, keeping line and column (columns count characters, not bytes).
    void advance() {
        const auto c = static_cast<unsigned char>(m_text[m_pos++]);
        if (c == '\n') {
            ++m_line;
            m_column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++m_column;
        }
    }

    TomlGuardFault fault(std::string description) const { return {m_line, m_column, std::move(description)}; }

    bool at(std::string_view token) const { return m_text.substr(m_pos, token.size()) == token; }

    // Past a string opened by `quote` at the current place: basic ("), literal ('), or their
    // three-quote multi-line forms. An unterminated string runs to the end of its line (or, for
    // the multi-line forms, of the document); the library reports it.
    void skip_string(char quote) {
        const std::string three(3, quote);
        const bool multi_line = at(three);
        for (int i = 0; i < (multi_line ? 3 : 1); ++i) advance();
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (quote == '"' && c == '\\') {
                advance();
                if (m_pos < m_text.size() && (multi_line || m_text[m_pos] != '\n')) advance();
                continue;
            }
            if (!multi_line && c == '\n') return;
            if (multi_line && at(three)) {
                for (int i = 0; i < 3; ++i) advance();
                // Up to two more quotes right before the closing three belong to the string.
                for (int i = 0; i < 2 && m_pos < m_text.size() && m_text[m_pos] == quote; ++i) advance();
                return;
            }
            advance();
            if (!multi_line && c == quote) return;
        }
    }

    // At the "[" of a table header: the key must start right after "[" or "[[" and blanks. (A
    // second "[" after blanks is the library's own "brackets must be contiguous" fault.)
    std::optional<TomlGuardFault> check_header() {
        Scanner probe = *this;
        probe.advance();
        const bool array_of_tables = probe.m_pos < m_text.size() && m_text[probe.m_pos] == '[';
        if (array_of_tables) probe.advance();
        const std::size_t blanks_from = probe.m_pos;
        while (probe.m_pos < m_text.size() && (m_text[probe.m_pos] == ' ' || m_text[probe.m_pos] == '\t'))
            probe.advance();
        if (probe.m_pos >= m_text.size()) return std::nullopt;
        const char c = m_text[probe.m_pos];
        if (is_bare_key_char(c) || c == '"' || c == '\'' || c == ']') return std::nullopt;
        if (c == '[' && !array_of_tables && probe.m_pos > blanks_from) return std::nullopt;
        return probe.fault(fmt::format("expected bare key starting character or string delimiter, saw '{}'",
                                       shown_char(m_text.substr(probe.m_pos))));
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_line = 1;
    std::size_t m_column = 1;
    std::size_t m_depth = 0;
    std::size_t m_dots = 0;   // dots since the last delimiter: key parts beyond the first
    bool m_line_start = true;  // nothing but blanks so far on this line
};

}  // namespace

std::optional<TomlGuardFault> toml_guard_fault(std::string_view document) { return Scanner(document).run(); }

}  // namespace vorq

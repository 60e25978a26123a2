#include "terminal_text.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include "vorq/node_protocol.hpp"

namespace vorq {

namespace {

bool is_c1_second_byte(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

// Shared by terminal_text and terminal_lines: `keep_layout` lets line feeds and tabs through.
std::string cleaned(std::string_view text, bool keep_layout) {
    const std::string valid = decode_utf8_lossy(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        if (keep_layout && (c == '\n' || c == '\t')) {
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += k_control_replacement;
        } else if (c == 0xC2 && i + 1 < valid.size() && is_c1_second_byte(static_cast<unsigned char>(valid[i + 1]))) {
            out += k_control_replacement;
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string terminal_text(std::string_view text) { return cleaned(text, false); }

std::string terminal_lines(std::string_view text) { return cleaned(text, true); }

Error terminal_error(const Error& error) {
    std::vector<std::string> causes;
    causes.reserve(error.causes().size());
    for (const std::string& cause : error.causes()) causes.push_back(terminal_text(cause));
    return Error(terminal_text(error.message()), std::move(causes));
}

std::string terminal_json(const nlohmann::json& value, int indent) {
    // Outside strings JSON text is plain ASCII, so DEL and C1 bytes can only stand inside a string,
    // where a \u escape means the same character.
    const std::string text = value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0x7F) {
            out += "\\u007f";
        } else if (c == 0xC2 && i + 1 < text.size() && is_c1_second_byte(static_cast<unsigned char>(text[i + 1]))) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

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

std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

}  // namespace vorq

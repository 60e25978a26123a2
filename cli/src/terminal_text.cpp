/*
 * Turns text from outside into terminal-safe text, writes JSON values for the terminal and cuts
 * short displays at character boundaries. `cleaned` runs the text through decode_utf8_lossy, then
 * filters that output byte by byte. JsonStreamer walks a JSON value, collects its text in one
 * buffered piece and passes the piece to a sink whenever it reaches 64 KiB, with a final `flush`.
 * `terminal_json` is the same walk with a sink that appends every piece to one string.
 */
#include "terminal_text.hpp"

#include <functional>

#include <fmt/format.h>
#include <utf8proc.h>

#include "vorq/node_protocol.hpp"

namespace vorq {

namespace {

// C1 controls U+0080..U+009F are encoded in UTF-8 as 0xC2 followed by 0x80..0x9F, so this tests
// the second byte of that pair.
bool is_c1_second_byte(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

// Shared by terminal_text and terminal_lines: `keep_layout` lets line feeds and tabs through.
std::string cleaned(std::string_view text, bool keep_layout) {
    const std::string valid = decode_utf8_lossy(text);
    std::string out;
    out.reserve(valid.size());
    // Lead and continuation bytes are all 0x80 or above, so the ASCII-control branch can only
    // match single-byte characters and never breaks a multibyte sequence.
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

// Only \n and \t are kept; \r is still replaced, so a reply cannot send the cursor back to
// overwrite a line.
std::string terminal_lines(std::string_view text) { return cleaned(text, true); }

// Builds a new Error from the cleaned message and causes; `error` itself is left as it was.
Error terminal_error(const Error& error) {
    std::vector<std::string> causes;
    causes.reserve(error.causes().size());
    for (const std::string& cause : error.causes()) causes.push_back(terminal_text(cause));
    return Error(terminal_text(error.message()), std::move(causes));
}

namespace {

// Pieces handed to a sink are about this long; a value of any size is written in pieces.
constexpr std::size_t k_json_piece_bytes = 64 * 1024;

// Walks a value the way the JSON writer lays it out (pretty with `indent` blanks per level, or
// compact when `indent` is negative), writing each scalar and key with the JSON writer itself.
class JsonStreamer {
public:
    // The sink is held by reference, so it must outlive the streamer; stream_terminal_json keeps
    // both alive for the whole walk.
    JsonStreamer(int indent, const std::function<void(std::string_view)>& sink) : m_indent(indent), m_sink(sink) {}

    void value(const nlohmann::json& v, std::size_t level) {
        if (v.is_object()) {
            // Empty containers are written as {} or [] with no line break inside them.
            if (v.empty()) return text("{}");
            text("{");
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                separator(first, level + 1);
                // The key is wrapped in a JSON string so that dump quotes and escapes it, and the
                // DEL/C1 filter in scalar applies to it.
                scalar(nlohmann::json(it.key()));
                text(m_indent < 0 ? ":" : ": ");
                value(it.value(), level + 1);
            }
            closing(level, "}");
        } else if (v.is_array()) {
            if (v.empty()) return text("[]");
            text("[");
            bool first = true;
            for (const auto& element : v) {
                separator(first, level + 1);
                value(element, level + 1);
            }
            closing(level, "]");
        } else {
            scalar(v);
        }
    }

    // Must run after the walk, or a last piece shorter than 64 KiB never reaches the sink.
    void flush() {
        if (!m_piece.empty()) m_sink(m_piece);
        m_piece.clear();
    }

private:
    void text(std::string_view t) {
        m_piece += t;
        // Pieces are checked only after appending, so one long scalar goes out as a single piece
        // larger than 64 KiB.
        if (m_piece.size() >= k_json_piece_bytes) flush();
    }

    void line_start(std::size_t level) {
        m_piece += '\n';
        // Reached only when m_indent >= 0, so the cast never turns a negative indent into a huge
        // count.
        m_piece.append(level * static_cast<std::size_t>(m_indent), ' ');
    }

    void separator(bool& first, std::size_t level) {
        if (!first) text(",");
        first = false;
        if (m_indent >= 0) line_start(level);
    }

    void closing(std::size_t level, std::string_view bracket) {
        if (m_indent >= 0) line_start(level);
        text(bracket);
    }

    // Outside strings JSON text is plain ASCII, so DEL and C1 bytes can only stand inside a string,
    // where a \u escape means the same character.
    void scalar(const nlohmann::json& v) {
        // Compact dump with ensure_ascii off keeps non-ASCII as raw UTF-8, and the replace handler
        // writes U+FFFD for invalid bytes. Dump already escapes C0 controls, which leaves only DEL
        // and C1 for the loop below.
        const std::string t = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        for (std::size_t i = 0; i < t.size(); ++i) {
            const auto c = static_cast<unsigned char>(t[i]);
            if (c == 0x7F) {
                m_piece += "\\u007f";
            } else if (c == 0xC2 && i + 1 < t.size() && is_c1_second_byte(static_cast<unsigned char>(t[i + 1]))) {
                m_piece += fmt::format("\\u{:04x}", static_cast<unsigned char>(t[i + 1]));
                ++i;
            } else {
                m_piece += static_cast<char>(c);
            }
        }
        if (m_piece.size() >= k_json_piece_bytes) flush();
    }

    int m_indent;
    const std::function<void(std::string_view)>& m_sink;
    std::string m_piece;
};

}  // namespace

void stream_terminal_json(const nlohmann::json& value, int indent,
                          const std::function<void(std::string_view)>& sink) {
    JsonStreamer streamer(indent, sink);
    streamer.value(value, 0);
    streamer.flush();
}

std::string terminal_json(const nlohmann::json& value, int indent) {
    std::string out;
    stream_terminal_json(value, indent, [&out](std::string_view piece) { out += piece; });
    return out;
}

// Counts code points with utf8proc_iterate. For example, "héllo" with chars 2 takes 'h' (1 byte)
// and 'é' (2 bytes), giving "hé" with cut true.
CharPrefix char_prefix(std::string_view text, std::size_t chars) {
    std::size_t pos = 0;
    for (std::size_t taken = 0; taken < chars && pos < text.size(); ++taken) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                                    static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
        // A failed decode (n <= 0) still moves one byte forward, so the loop always ends.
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

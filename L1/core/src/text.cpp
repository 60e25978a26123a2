#include "vorq/text.hpp"

#include <array>
#include <cstddef>
#include <string>

namespace vorq {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the character that starts at `i`; returns its length in bytes. A byte that does not
// start a well-formed character (bad lead or continuation byte, cut off, overlong, surrogate, above
// U+10FFFF) gives length 1 and U+FFFD, and `valid` false.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp, bool& valid) {
    const auto c = static_cast<unsigned char>(s[i]);
    valid = true;
    cp = c;
    if (c < 0x80) return 1;
    std::size_t len = 0;
    char32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    }
    bool ok = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        ok = (cc & 0xC0) == 0x80;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        valid = false;
        cp = 0xFFFD;
        return 1;
    }
    return len;
}

// Walks `bytes` as UTF-8, handing `take` each run of valid text and a U+FFFD for each invalid
// sequence (the longest valid prefix of a sequence counts as one), so the size of the mended text
// can be known before it is made.
template <typename Take>
void for_each_lossy_piece(std::string_view bytes, Take&& take) {
    static constexpr std::string_view k_replacement = "\xEF\xBF\xBD";
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // A run of ASCII bytes in one piece.
        std::size_t ascii = i;
        while (ascii < n && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
        if (ascii > i) {
            take(bytes.substr(i, ascii - i));
            i = ascii;
            continue;
        }
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t need = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            take(k_replacement);
            ++i;
            continue;
        }
        // Take the longest valid prefix of the sequence; an incomplete one becomes one U+FFFD.
        std::size_t j = i + 1;
        std::size_t taken = 0;
        while (taken < need && j < n) {
            const auto c = static_cast<unsigned char>(bytes[j]);
            const unsigned char low = taken == 0 ? lo : 0x80;
            const unsigned char high = taken == 0 ? hi : 0xBF;
            if (c < low || c > high) break;
            ++j;
            ++taken;
        }
        take(taken == need ? bytes.substr(i, need + 1) : k_replacement);
        i = j;
    }
}

constexpr std::size_t k_excerpt_side_chars = k_excerpt_max_chars / 2;
constexpr std::size_t k_max_char_bytes = 4;
// A text of more bytes than this has more than k_excerpt_max_chars characters.
constexpr std::size_t k_excerpt_whole_bytes = k_excerpt_max_chars * k_max_char_bytes;
// Enough of a text's last bytes to hold its last k_excerpt_side_chars characters.
constexpr std::size_t k_excerpt_tail_bytes = k_excerpt_side_chars * k_max_char_bytes;
// The sink's tail window is cut back to k_excerpt_tail_bytes once it holds this many.
constexpr std::size_t k_excerpt_window_bytes = 4096;

// Whether `text` has more than `limit` characters.
bool more_chars_than(std::string_view text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        if (count == limit) return true;
        char32_t cp = 0;
        bool valid = false;
        i += decode_at(text, i, cp, valid);
    }
    return false;
}

// Where the first k_excerpt_side_chars characters of `text` end.
std::size_t end_of_head(std::string_view text) {
    std::size_t i = 0;
    for (std::size_t count = 0; count < k_excerpt_side_chars && i < text.size(); ++count) {
        char32_t cp = 0;
        bool valid = false;
        i += decode_at(text, i, cp, valid);
    }
    return i;
}

// Where the last k_excerpt_side_chars characters of `text` start. `text` is a whole text or at least
// its last k_excerpt_tail_bytes bytes. Decoding from a byte inside a sequence reads its continuation
// bytes one by one up to the sequence's end, so every start it finds from there on, those of the
// last characters included, is one of the text's own.
std::size_t start_of_tail(std::string_view text) {
    std::array<std::size_t, k_excerpt_side_chars> starts{};
    std::size_t count = 0;
    std::size_t i = text.size() > k_excerpt_tail_bytes ? text.size() - k_excerpt_tail_bytes : 0;
    while (i < text.size()) {
        starts[count % starts.size()] = i;
        ++count;
        char32_t cp = 0;
        bool valid = false;
        i += decode_at(text, i, cp, valid);
    }
    return count < starts.size() ? starts[0] : starts[count % starts.size()];
}

std::string excerpt_of(std::string_view head, std::string_view tail) {
    std::string out;
    const std::size_t head_end = end_of_head(head);
    const std::size_t tail_start = start_of_tail(tail);
    out.reserve(head_end + k_excerpt_mark.size() + tail.size() - tail_start);
    out.append(head.substr(0, head_end)).append(k_excerpt_mark).append(tail.substr(tail_start));
    return out;
}

}  // namespace

std::string text_excerpt(std::string_view text) {
    if (text.size() <= k_excerpt_whole_bytes && !more_chars_than(text, k_excerpt_max_chars)) return std::string(text);
    return excerpt_of(text, text);
}

void ExcerptSink::append(std::string_view piece) {
    if (m_head.size() < k_excerpt_whole_bytes) m_head.append(piece.substr(0, k_excerpt_whole_bytes - m_head.size()));
    m_size += piece.size();
    if (piece.size() >= k_excerpt_tail_bytes) {
        m_tail.assign(piece.substr(piece.size() - k_excerpt_tail_bytes));
        return;
    }
    m_tail.append(piece);
    if (m_tail.size() >= k_excerpt_window_bytes) m_tail.erase(0, m_tail.size() - k_excerpt_tail_bytes);
}

std::string ExcerptSink::excerpt() const {
    // Up to k_excerpt_whole_bytes the head is the whole text; past them the text is too long.
    if (m_size <= k_excerpt_whole_bytes) return text_excerpt(m_head);
    return excerpt_of(m_head, m_tail);
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp = 0;
        bool valid = false;
        const std::size_t len = decode_at(text, begin, cp, valid);
        if (!is_white_space(cp)) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the first byte of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        char32_t cp = 0;
        bool valid = false;
        const std::size_t len = decode_at(text, start, cp, valid);
        if (start + len != end || !is_white_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        bool valid = false;
        const std::size_t len = decode_at(text, i, cp, valid);
        if (is_white_space(cp)) {
            if (i > start) pieces.push_back(text.substr(start, i - start));
            start = i + len;
        }
        i += len;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

bool utf8_valid(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        bool valid = false;
        i += decode_at(text, i, cp, valid);
        if (!valid) return false;
    }
    return true;
}

std::size_t utf8_lossy_size(std::string_view bytes) {
    std::size_t size = 0;
    for_each_lossy_piece(bytes, [&size](std::string_view piece) { size += piece.size(); });
    return size;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(utf8_lossy_size(bytes));
    for_each_lossy_piece(bytes, [&out](std::string_view piece) { out.append(piece); });
    return out;
}

}  // namespace vorq

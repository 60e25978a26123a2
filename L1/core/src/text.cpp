#include "vorq/text.hpp"

#include <cstddef>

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

}  // namespace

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

}  // namespace vorq

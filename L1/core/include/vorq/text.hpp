// Text helpers shared by every layer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorq {

// `text` without leading and trailing Unicode white space (the White_Space property). Bytes that
// are not valid UTF-8 count as no white space.
std::string_view trim_white_space(std::string_view text);

// The pieces of `text` between runs of Unicode white space, in order, none of them empty. Bytes
// that are not valid UTF-8 count as no white space (they stay inside their piece).
std::vector<std::string_view> split_white_space(std::string_view text);

// True when `text` is well-formed UTF-8.
bool utf8_valid(std::string_view text);

// `bytes` as UTF-8 with each invalid sequence replaced by U+FFFD (the longest valid prefix of a
// sequence counts as one).
std::string decode_utf8_lossy(std::string_view bytes);

// The size of decode_utf8_lossy(bytes), found without making it.
std::size_t utf8_lossy_size(std::string_view bytes);

// The most characters of outside text (a peer's reply, a typed JSON text) an error message quotes
// whole. A longer text is quoted as its first and last k_excerpt_max_chars / 2 characters around
// k_excerpt_mark.
inline constexpr std::size_t k_excerpt_max_chars = 64;
inline constexpr std::string_view k_excerpt_mark = "\u2026";

// `text` as an error message quotes it: unchanged when it has at most k_excerpt_max_chars
// characters (code points; a byte that is not part of valid UTF-8 counts as one), else its head
// and its tail joined by k_excerpt_mark. Never cuts inside a UTF-8 sequence.
std::string text_excerpt(std::string_view text);

// text_excerpt of a text given piece by piece, holding only its head and a window of its tail, so
// a long value can be rendered into an excerpt without ever being whole in memory. A piece may end
// inside a UTF-8 sequence that the next one completes.
class ExcerptSink {
public:
    void append(std::string_view piece);
    void push_back(char c) { append(std::string_view(&c, 1)); }
    // text_excerpt of everything appended so far.
    [[nodiscard]] std::string excerpt() const;

private:
    std::string m_head;  // the first bytes of the text
    std::string m_tail;  // the last bytes of the text, enough of them for its tail's characters
    std::size_t m_size = 0;
};

}  // namespace vorq

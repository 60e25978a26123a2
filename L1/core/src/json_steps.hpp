// The JSON library's reading of a text, one step ahead of it. The bounded reader (json_read.cpp)
// looks at the heap after every value the library hands it; between two looks the library reads
// one more token and holds, for that while, memory no look sees: its record of the bytes read since
// the token began (which also keeps the white space and punctuation after it, up to the next string
// or number), its text of the token, and, when it refuses the token, the printable copy of that
// record, the message quoting it and the exception holding the message. This model reads the same
// bytes by the same rules (RFC 8259 as the library applies it: UTF-8 checked inside strings,
// surrogates paired, a NUL byte outside strings read as the end, a number out of the double range
// refused) and tells, before each step, which token comes and the most heap the library takes past
// what it held at the look.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorq::json_steps {

// The heap the gauge counts for a block of `bytes` at most: glibc's chunk, the request with its size
// word rounded up to 16 bytes, or, for a block mapped on its own, with two words rounded up to a page.
std::size_t heap_block(std::size_t bytes) noexcept;

// What the parser takes next, as the values read so far tell it.
enum class Expect {
    value,             // the text's value, or an element after ","
    value_or_close,    // after "["
    key_or_close,      // after "{"
    colon_then_value,  // after a member's name
    comma_or_close,    // after a value inside an array or an object
    end,               // after the text's value
};

// The token a step ends with: the one the reader is handed next, or none.
enum class Token { string, number, literal, open_array, open_object, close_array, close_object, end, refused };

struct Step {
    Token token = Token::refused;
    // The most heap the library holds during the step beyond what it held at the look.
    std::size_t heap = 0;
    // A number that may be past the double range: the library may refuse it.
    bool may_be_refused = false;
};

class LexerModel {
public:
    explicit LexerModel(std::string_view text) noexcept : m_text(text) {}

    // Reads the next step: the separators the parser takes (`,` `:`) and then one token, with
    // `in_object` telling which container the comma_or_close expectation is in. A number whose
    // value may round past the double range is priced as the refusal it may be and read on as
    // the number it may be; every other refusal ends the reading.
    Step next(Expect expect, bool in_object) noexcept;

private:
    enum class Lexed { string, number, literal, open_array, open_object, close_array, close_object, colon, comma, end, failure };

    [[nodiscard]] std::size_t held() const noexcept;
    Lexed scan() noexcept;
    Lexed scan_string() noexcept;
    Lexed scan_number() noexcept;
    Lexed scan_literal(std::string_view literal) noexcept;
    int read_byte() noexcept;  // the library's get(): the next byte, or -1 at the end
    void record(unsigned char c) noexcept;
    void add(std::size_t bytes) noexcept;
    // Takes `run` bytes that go to the record and the text one for one (both grow in step).
    void take_run(std::size_t run) noexcept;
    void reset() noexcept;
    [[nodiscard]] std::size_t printable_size() const noexcept;
    [[nodiscard]] std::size_t lexer_failure_heap(bool names_expected) const noexcept;
    [[nodiscard]] std::size_t unexpected_token_heap() const noexcept;
    [[nodiscard]] std::size_t overflow_heap() const noexcept;

    std::string_view m_text;
    std::size_t m_pos = 0;
    bool m_started = false;
    // The library's record of the bytes read since the last string or number began.
    std::size_t m_record_size = 0;
    std::size_t m_record_controls = 0;  // bytes below 0x20 in it, printed as "<U+00XX>"
    std::size_t m_record_capacity = 0;
    // The library's text of the last string or number; a string holds 15 bytes in its own object.
    static constexpr std::size_t k_local_capacity = 15;
    std::size_t m_text_size = 0;
    std::size_t m_text_capacity = k_local_capacity;
    // The most the library holds at once during this step, with the old block of a buffer that
    // moves to a larger one.
    std::size_t m_peak = 0;
    bool m_may_overflow = false;  // the number just read may be past the double range
    bool m_overflows = false;     // and is past it
};

}  // namespace vorq::json_steps

#include "json_steps.hpp"

#include <algorithm>
#include <cstdint>

#include "vorq/hex.hpp"

namespace vorq::json_steps {
namespace {

// The fixed text around a quoted record in each of the library's messages, with room to spare:
// "[json.exception.parse_error.101] parse error at line L, column C: syntax error while parsing
// object separator - invalid string: control character U+001F (US) must be escaped to \u001F or
// \\u001F; last read: '" and the closing quote.
constexpr std::size_t k_message_text = 512;

// The block of std::runtime_error's copy of a message of `size` bytes: a shared string, its
// bookkeeping in front, which takes whole pages once it passes one with malloc's own words.
std::size_t exception_block(std::size_t size) noexcept {
    constexpr std::size_t k_page = 4096;
    constexpr std::size_t k_bookkeeping = 3 * sizeof(std::size_t);
    constexpr std::size_t k_malloc_words = 4 * sizeof(void*);
    std::size_t bytes = size + 1 + k_bookkeeping;
    if (bytes + k_malloc_words > k_page) {
        bytes = (bytes + k_malloc_words + k_page - 1) / k_page * k_page - k_malloc_words;
    }
    return heap_block(bytes);
}

// std::string and std::vector<char> grow one byte at a time by doubling their capacity.
std::size_t grown_capacity(std::size_t capacity, std::size_t size) noexcept {
    capacity = std::max<std::size_t>(capacity, 1);
    while (capacity < size) capacity *= 2;
    return capacity;
}

std::size_t record_block(std::size_t capacity) noexcept { return capacity == 0 ? 0 : heap_block(capacity); }
// A string's capacity inside its own object: no heap block until it grows past it.
constexpr std::size_t k_string_local = 15;

std::size_t text_block(std::size_t capacity) noexcept {
    return capacity <= k_string_local ? 0 : heap_block(capacity + 1);
}

// A string built a byte at a time up to `size`: its block at the end, and its most while it grows
// (the last block and the one before it, at once while the bytes move).
struct Built {
    std::size_t done = 0;
    std::size_t building = 0;
};
Built built_string(std::size_t size) noexcept {
    const std::size_t capacity = grown_capacity(k_string_local, size);
    const std::size_t done = text_block(capacity);
    return {done, done + (capacity / 2 > k_string_local ? text_block(capacity / 2) : 0)};
}

bool is_white_space(int c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes from `at` on that a string takes as they are, one for one: printable ASCII but '"' and '\'.
std::size_t plain_run(std::string_view text, std::size_t at) noexcept {
    std::size_t end = at;
    while (end < text.size()) {
        const auto c = static_cast<unsigned char>(text[end]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
        ++end;
    }
    return end - at;
}

}  // namespace

std::size_t heap_block(std::size_t bytes) noexcept {
    constexpr std::size_t k_page = 4096;
    constexpr std::size_t k_mapped = 64 * 1024;  // below glibc's smallest threshold for mapping
    const std::size_t chunk = bytes + 16;
    const std::size_t unit = chunk >= k_mapped ? k_page : 16;
    return (chunk + unit - 1) / unit * unit;
}

std::size_t LexerModel::held() const noexcept {
    return record_block(m_record_capacity) + text_block(m_text_capacity);
}

int LexerModel::read_byte() noexcept {
    if (m_pos >= m_text.size()) return -1;
    const auto c = static_cast<unsigned char>(m_text[m_pos++]);
    record(c);
    return c;
}

void LexerModel::record(unsigned char c) noexcept {
    if (c < 0x20) ++m_record_controls;
    if (++m_record_size <= m_record_capacity) return;
    const std::size_t old_block = record_block(m_record_capacity);
    m_record_capacity = grown_capacity(m_record_capacity, m_record_size);
    m_peak = std::max(m_peak, held() + old_block);
}

void LexerModel::add(std::size_t bytes) noexcept {
    m_text_size += bytes;
    if (m_text_size <= m_text_capacity) return;
    const std::size_t old_block = text_block(m_text_capacity);
    m_text_capacity = grown_capacity(m_text_capacity, m_text_size);
    m_peak = std::max(m_peak, held() + old_block);
}

// The library starts a string or a number afresh: its record holds the byte just read, its text
// nothing; both keep their blocks.
void LexerModel::reset() noexcept {
    const auto c = static_cast<unsigned char>(m_text[m_pos - 1]);
    m_record_size = 0;
    m_record_controls = 0;
    record(c);
    m_text_size = 0;
}

std::size_t LexerModel::printable_size() const noexcept { return m_record_size + 7 * m_record_controls; }

// A refused token: the library makes the printable copy of its record twice (once for its message,
// once for the reader) and the message in three copies (its text, the exception's text and the
// exception). Where the parser wanted something other than a value, the message then names it,
// and its text moves once more to a block twice as large. The copies are held together in one
// order or the other, as the compiler orders the arguments of the call that reports them.
std::size_t LexerModel::lexer_failure_heap(bool names_expected) const noexcept {
    const Built copy = built_string(printable_size());
    const std::size_t message = heap_block(printable_size() + k_message_text);
    const std::size_t exception = exception_block(printable_size() + k_message_text);
    // The message's text once the record is in it, and once it names what was expected.
    const std::size_t text = names_expected ? 2 * message : message;
    const std::size_t growing = names_expected ? message + text : 0;
    // The report's arguments taken last to first: the message, then the reader's copy.
    const std::size_t last_first = std::max({copy.building, copy.done + 2 * message, growing,
                                             text + message + exception, text + exception + copy.building});
    // First to last: the reader's copy, then the message.
    const std::size_t first_last = std::max({copy.done + copy.building, 2 * copy.done + 2 * message,
                                             copy.done + growing, copy.done + text + message + exception});
    return std::max(last_first, first_last);
}

// A token where the parser takes another: the message names only the kinds; the printable copy
// of the record is made for the reader.
std::size_t LexerModel::unexpected_token_heap() const noexcept {
    const std::size_t message = heap_block(k_message_text);
    return built_string(printable_size()).building + 2 * message + exception_block(k_message_text);
}

// A number out of the double range: the printable copy made twice, and the message, which quotes
// it, in three copies.
std::size_t LexerModel::overflow_heap() const noexcept {
    const Built copy = built_string(printable_size());
    const std::size_t message = heap_block(printable_size() + k_message_text);
    const std::size_t exception = exception_block(printable_size() + k_message_text);
    return std::max(copy.done + message + exception + copy.building, 2 * copy.done + 2 * message + exception);
}

void LexerModel::take_run(std::size_t run) noexcept {
    while (run > 0) {
        const std::size_t room = std::min(m_record_capacity - m_record_size, m_text_capacity - m_text_size);
        const std::size_t bulk = std::min(run, room);
        m_pos += bulk;
        m_record_size += bulk;
        m_text_size += bulk;
        run -= bulk;
        if (run > 0) {
            record(static_cast<unsigned char>(m_text[m_pos++]));
            add(1);
            --run;
        }
    }
}

LexerModel::Lexed LexerModel::scan_literal(std::string_view literal) noexcept {
    for (std::size_t i = 1; i < literal.size(); ++i) {
        if (read_byte() != static_cast<unsigned char>(literal[i])) return Lexed::failure;
    }
    return Lexed::literal;
}

LexerModel::Lexed LexerModel::scan_string() noexcept {
    reset();
    for (;;) {
        take_run(plain_run(m_text, m_pos));
        const int c = read_byte();
        if (c == -1) return Lexed::failure;  // no closing quote
        if (c == '"') return Lexed::string;
        if (c == '\\') {
            switch (read_byte()) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                    add(1);
                    continue;
                case 'u': break;
                default: return Lexed::failure;
            }
            const auto code_point = [this]() noexcept {
                int value = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hex_digit_value(read_byte());
                    if (digit < 0) return -1;
                    value = value * 16 + digit;
                }
                return value;
            };
            const int first = code_point();
            if (first < 0) return Lexed::failure;
            if (first >= 0xD800 && first <= 0xDBFF) {
                if (read_byte() != '\\' || read_byte() != 'u') return Lexed::failure;
                const int second = code_point();
                if (second < 0xDC00 || second > 0xDFFF) return Lexed::failure;
                add(4);
            } else if (first >= 0xDC00 && first <= 0xDFFF) {
                return Lexed::failure;
            } else {
                add(first < 0x80 ? 1 : first < 0x800 ? 2 : 3);
            }
            continue;
        }
        if (c < 0x20) return Lexed::failure;
        if (c < 0x80) {
            add(1);
            continue;
        }
        // The continuation bytes each lead byte takes, as ranges (RFC 3629).
        std::uint8_t ranges[6] = {0x80, 0xBF, 0x80, 0xBF, 0x80, 0xBF};
        std::size_t continuations = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            continuations = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            continuations = 2;
            if (c == 0xE0) ranges[0] = 0xA0;
            if (c == 0xED) ranges[1] = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            continuations = 3;
            if (c == 0xF0) ranges[0] = 0x90;
            if (c == 0xF4) ranges[1] = 0x8F;
        } else {
            return Lexed::failure;
        }
        add(1);
        for (std::size_t i = 0; i < continuations; ++i) {
            const int next = read_byte();
            if (next < ranges[2 * i] || next > ranges[2 * i + 1]) return Lexed::failure;
            add(1);
        }
    }
}

LexerModel::Lexed LexerModel::scan_number() noexcept {
    reset();
    add(1);
    m_may_overflow = false;
    m_overflows = false;
    // The library reads the byte after each part of a number to see whether the number goes on,
    // and gives it back when it does not (its record keeps any block grown for it).
    const auto look = [this]() noexcept -> int {
        const int c = read_byte();
        if (c != -1) {
            --m_pos;
            --m_record_size;
            if (c < 0x20) --m_record_controls;
        }
        return c;
    };
    const auto is_digit = [](int c) noexcept { return c >= '0' && c <= '9'; };
    // The digits from here on, taken; how many.
    const auto take_digits = [this, &look]() noexcept -> std::size_t {
        const std::size_t from = m_pos;
        std::size_t end = from;
        while (end < m_text.size() && m_text[end] >= '0' && m_text[end] <= '9') ++end;
        take_run(end - from);
        look();
        return end - from;
    };
    // A part that must start with a digit: false (the byte read kept) when another byte comes.
    const auto required_digit = [this, &is_digit]() noexcept -> bool {
        if (!is_digit(read_byte())) return false;
        add(1);
        return true;
    };

    // The power of ten of the number's first significant digit, before its exponent.
    std::int64_t lead_power = 0;
    bool nonzero = false;
    const std::size_t first = m_pos - 1;
    if (m_text[first] == '-' && !required_digit()) return Lexed::failure;
    if (m_text[m_pos - 1] != '0') {
        nonzero = true;
        lead_power = static_cast<std::int64_t>(take_digits());
    } else {
        look();
    }
    if (m_pos < m_text.size() && m_text[m_pos] == '.') {
        read_byte();
        add(1);
        const std::size_t fraction = m_pos;
        if (!required_digit()) return Lexed::failure;
        take_digits();
        if (!nonzero) {
            const std::size_t significant = m_text.substr(fraction, m_pos - fraction).find_first_not_of('0');
            if (significant != std::string_view::npos) {
                nonzero = true;
                lead_power = -static_cast<std::int64_t>(significant) - 1;
            }
        }
    }
    if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
        read_byte();
        add(1);
        bool negative = false;
        if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) {
            negative = m_text[m_pos] == '-';
            read_byte();
            add(1);
        }
        const std::size_t digits = m_pos;
        if (!required_digit()) return Lexed::failure;
        take_digits();
        constexpr std::int64_t k_far = std::int64_t{1} << 40;  // past any power a text can offset
        std::int64_t exponent = 0;
        for (std::size_t at = digits; at < m_pos; ++at) exponent = std::min(k_far, exponent * 10 + (m_text[at] - '0'));
        lead_power += negative ? -exponent : exponent;
    }
    // Below 10^308 a number is a double; from 10^309 on it is past the largest; between, its
    // digits decide.
    if (nonzero && lead_power >= 308) {
        m_may_overflow = true;
        m_overflows = lead_power >= 309;
    }
    return Lexed::number;
}

LexerModel::Lexed LexerModel::scan() noexcept {
    if (!m_started) {
        m_started = true;
        // A byte order mark is skipped; a text starting with its first byte must hold it whole.
        if (m_pos < m_text.size() && static_cast<unsigned char>(m_text[m_pos]) == 0xEF) {
            read_byte();
            if (read_byte() != 0xBB || read_byte() != 0xBF) return Lexed::failure;
        }
    }
    int c = 0;
    do {
        c = read_byte();
    } while (is_white_space(c));
    switch (c) {
        case '[': return Lexed::open_array;
        case ']': return Lexed::close_array;
        case '{': return Lexed::open_object;
        case '}': return Lexed::close_object;
        case ':': return Lexed::colon;
        case ',': return Lexed::comma;
        case 't': return scan_literal("true");
        case 'f': return scan_literal("false");
        case 'n': return scan_literal("null");
        case '"': return scan_string();
        case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            return scan_number();
        case 0:
        case -1: return Lexed::end;
        default: return Lexed::failure;
    }
}

Step LexerModel::next(Expect expect, bool in_object) noexcept {
    const std::size_t start = held();
    m_peak = start;
    bool key = false;  // after a comma inside an object: only a member's name may come
    Step step;
    for (;;) {
        const Lexed lexed = scan();
        if (lexed == Lexed::failure) {
            // The parser names what it expected unless it wanted a value.
            const bool wanted_value = (expect == Expect::value && !key) || expect == Expect::value_or_close;
            m_peak = std::max(m_peak, held() + lexer_failure_heap(!wanted_value));
            step.token = Token::refused;
            break;
        }
        const bool value_start = lexed == Lexed::string || lexed == Lexed::number || lexed == Lexed::literal ||
                                 lexed == Lexed::open_array || lexed == Lexed::open_object;
        bool taken = false;
        switch (expect) {
            case Expect::value: taken = key ? lexed == Lexed::string : value_start; break;
            case Expect::value_or_close: taken = value_start || lexed == Lexed::close_array; break;
            case Expect::key_or_close: taken = lexed == Lexed::string || lexed == Lexed::close_object; break;
            case Expect::colon_then_value:
                if (lexed == Lexed::colon) {
                    expect = Expect::value;
                    continue;
                }
                break;
            case Expect::comma_or_close:
                if (lexed == Lexed::comma) {
                    expect = Expect::value;
                    key = in_object;
                    continue;
                }
                taken = lexed == (in_object ? Lexed::close_object : Lexed::close_array);
                break;
            case Expect::end: taken = lexed == Lexed::end; break;
        }
        if (!taken) {
            m_peak = std::max(m_peak, held() + unexpected_token_heap());
            step.token = Token::refused;
            break;
        }
        if (lexed == Lexed::number && m_may_overflow) {
            m_peak = std::max(m_peak, held() + overflow_heap());
            step.may_be_refused = true;
            if (m_overflows) {
                step.token = Token::refused;
                break;
            }
        }
        switch (lexed) {
            case Lexed::string: step.token = Token::string; break;
            case Lexed::number: step.token = Token::number; break;
            case Lexed::literal: step.token = Token::literal; break;
            case Lexed::open_array: step.token = Token::open_array; break;
            case Lexed::open_object: step.token = Token::open_object; break;
            case Lexed::close_array: step.token = Token::close_array; break;
            case Lexed::close_object: step.token = Token::close_object; break;
            default: step.token = Token::end; break;
        }
        break;
    }
    step.heap = m_peak - start;
    // The reader takes a string's text into the value it builds; the library's text starts again
    // in its own object.
    if (step.token == Token::string) {
        m_text_size = 0;
        m_text_capacity = k_local_capacity;
    }
    return step;
}

}  // namespace vorq::json_steps

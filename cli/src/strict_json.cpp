/*
 * Reads JSON strictly, one typed value at a time, and reports failures with a line and column.
 * `JsonReader` walks `m_text` with the index `m_index`. Each `read_*` call skips whitespace,
 * checks the next character, consumes exactly one value, and on any error throws `ReadFailure`
 * carrying a located message. Arrays and objects are walked through `seq_has_next`/`seq_end` and
 * `map_next_key`/`object_colon`, with `enter` charging a depth budget on the way in.
 * `read_document` runs a caller's top-level reads, requires that nothing but whitespace follows,
 * and turns the thrown failure into an `Error`. The quoting and float-formatting helpers shape the
 * values quoted in those messages.
 */
#include "strict_json.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "platform.hpp"
#include "vorq/hex.hpp"

namespace vorq::strict_json {

namespace {

// Takes an `int` so the negative end-of-text value from `peek`/`next` simply counts as a
// non-digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Encodes one code point as 1 to 4 UTF-8 bytes. For example, U+00E9 becomes 0xC3 0xA9 (0xC0|0x03,
// then 0x80|0x29). Callers pass only 16-bit values or a code point combined from a surrogate pair.
void append_utf8(SecretString& out, std::uint32_t cp) {
    char buf[4];
    std::size_t n = 0;
    if (cp < 0x80) {
        buf[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        buf[n++] = static_cast<char>(0xC0 | (cp >> 6));
        buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        buf[n++] = static_cast<char>(0xE0 | (cp >> 12));
        buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        buf[n++] = static_cast<char>(0xF0 | (cp >> 18));
        buf[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    out.append(std::string_view(buf, n));
}

// A found string as the type messages quote it: in double quotes, with \" \\ \n \r \t \0 and
// \u{..} for the other control characters.
std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
                    // U+0080 to U+009F, the C1 control characters
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
                    ++i;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// Writes JSON string escaping into either a `std::string` or a `SecretString`, since both offer
// `push_back` and `append`. Bytes 0x80 and above, and 0x7F, pass through unchanged.
template <class Out>
void append_quoted_to(Out& out, std::string_view text) {
    out.push_back('"');
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\f': out.append("\\f"); break;
            case '\r': out.append("\\r"); break;
            default:
                if (c < 0x20) {
                    out.append(fmt::format("\\u{:04x}", c));
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

// The decimal exponent of the leading nonzero digit of a JSON number text (the exponent part
// saturated), used to tell an overflow from an underflow when conversion reports the value out of
// range. 0 for a value whose digits are all zero.
long long leading_exponent(std::string_view text) {
    // Skips the sign; the digits that follow decide the result.
    std::size_t i = text.starts_with('-') ? 1 : 0;
    const std::size_t integer_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    const std::size_t integer_end = i;
    std::optional<long long> lead;
    for (std::size_t j = integer_start; j < integer_end && !lead; ++j) {
        // The first nonzero integer digit sets the exponent by its distance from the integer's
        // end. In "123.4e2" the '1' gives 2.
        if (text[j] != '0') lead = static_cast<long long>(integer_end - 1 - j);
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (long long position = -1; i < text.size() && is_digit(text[i]); ++i, --position) {
            // Fraction digits count down from -1. In "0.005e-400" the '5' gives -3, so the result
            // is -403.
            if (!lead && text[i] != '0') lead = position;
        }
    }
    // All-zero digits give 0, which the caller does not treat as an overflow.
    if (!lead) return 0;
    long long exponent = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        for (; i < text.size() && is_digit(text[i]); ++i) {
            // Saturates near 10^9, so absurdly long exponents cannot overflow `long long` while
            // still clearly marking an overflow or an underflow.
            if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
        }
    }
    return *lead + (negative ? -exponent : exponent);
}

}  // namespace

std::string quote(std::string_view text) {
    std::string out;
    // Adds room for the two quotes; escapes may still grow the string.
    out.reserve(text.size() + 2);
    append_quoted_to(out, text);
    return out;
}

// Lets escaped secret text be built directly in secret storage, without an ordinary string in
// between.
void append_quoted(SecretString& out, std::string_view text) { append_quoted_to(out, text); }

// Formats the shortest round-trip digits of `to_chars` either plainly or in exponent form,
// depending on the magnitude.
std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // `signbit` keeps the sign of -0.0, so it prints as "-0.0".
    std::string out = std::signbit(value) ? "-" : "";
    if (value == 0) return out + "0.0";
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
    const std::size_t e_at = sci.find('e');
    std::string digits(sci.substr(0, e_at));
    if (digits.size() > 1) digits.erase(1, 1);  // drop the point of "d.ddd"
    const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
    const int length = static_cast<int>(digits.size());
    const int k = exponent - (length - 1);  // value = digits * 10^k
    const int kk = length + k;              // 10^(kk-1) <= value < 10^kk
    // Integral values of up to 16 digits print plainly with ".0": 100 ("1e+02": digits "1", k=2,
    // kk=3) becomes "100.0".
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else if (length == 1) {
        out += digits;
        out += fmt::format("e{}", kk - 1);
    } else {
        out += digits.substr(0, 1);
        out += '.';
        out += digits.substr(1);
        out += fmt::format("e{}", kk - 1);
    }
    return out;
}

void JsonReader::fail_at(std::string_view message, std::size_t index) const {
    // Lines count from 1. The column counts the characters before `index` on its line, so
    // `fail_here` (index just past the consumed character) names that character's 1-based column.
    std::size_t line = 1;
    std::size_t column = 0;
    for (std::size_t i = 0; i < index && i < m_text.size(); ++i) {
        if (m_text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    // Every parse error leaves through this throw; `read_document` is where it is caught.
    throw ReadFailure{fmt::format("{} at line {} column {}", message, line, column)};
}

void JsonReader::fail_here(std::string_view message) const { fail_at(message, m_index); }

void JsonReader::fail_peek(std::string_view message) const {
    // Points one past the unconsumed next character so the column names that character; the `min`
    // caps the index at the end of the text.
    fail_at(message, std::min(m_text.size(), m_index + 1));
}

int JsonReader::peek_after_whitespace() {
    while (m_index < m_text.size()) {
        const char c = m_text[m_index];
        // Only the four JSON whitespace characters are skipped; anything else, including end of
        // text, stops here.
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
        ++m_index;
    }
    return peek();
}

void JsonReader::enter() {
    // The budget is charged before nesting deeper, and running out fails at the opening bracket.
    if (--m_depth_left == 0) fail_peek("recursion limit exceeded");
}

// The caller has already consumed the first letter; `rest` is matched character by character.
void JsonReader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        const int c = next();
        if (c < 0) fail_here("EOF while parsing a value");
        if (c != static_cast<unsigned char>(expected)) fail_here("expected ident");
    }
}

std::uint16_t JsonReader::parse_hex4() {
    if (m_text.size() < m_index + 4) {
        // Fewer than four characters left: the position moves to the end so the EOF error points
        // there.
        m_index = m_text.size();
        fail_here("EOF while parsing a string");
    }
    std::uint16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_digit_value(next());
        if (digit < 0) fail_here("invalid escape");
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

SecretString JsonReader::parse_string() {
    ++m_index;  // the opening quote
    // The raw text up to the closing quote bounds the decoded size (escapes only shrink), so one
    // exact reservation suffices and the owner never reallocates.
    std::size_t end = m_index;
    while (end < m_text.size() && m_text[end] != '"') end += m_text[end] == '\\' ? 2 : 1;
    SecretString out;
    // `end` can pass the text's size by one when the text ends in a backslash; the `min` keeps the
    // reservation in range.
    out.reserve(std::min(end, m_text.size()) - m_index);
    for (;;) {
        const int c = next();
        if (c < 0) fail_here("EOF while parsing a string");
        if (c == '"') break;
        // Raw control bytes must be escaped; bytes from 0x80 up are copied here and checked as
        // UTF-8 at the end.
        if (c < 0x20) fail_here("control character (\\u0000-\\u001F) found while parsing a string");
        if (c != '\\') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        const int e = next();
        switch (e) {
            // The call throws, so this case never falls through.
            case -1: fail_here("EOF while parsing a string");
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                const std::uint16_t first = parse_hex4();
                if (first >= 0xDC00 && first <= 0xDFFF) fail_here("lone leading surrogate in hex escape");
                if (first < 0xD800 || first > 0xDBFF) {
                    append_utf8(out, first);
                    break;
                }
                // A leading surrogate must be followed by an escaped trailing one.
                for (char expected : {'\\', 'u'}) {
                    const int p = peek();
                    if (p < 0) fail_here("EOF while parsing a string");
                    ++m_index;
                    // The index is advanced before the check, so the error points at the
                    // unexpected character.
                    if (p != expected) fail_here("unexpected end of hex escape");
                }
                const std::uint16_t second = parse_hex4();
                if (second < 0xDC00 || second > 0xDFFF) fail_here("lone leading surrogate in hex escape");
                append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(first) - 0xD800) << 10) +
                                     (static_cast<std::uint32_t>(second) - 0xDC00));
                break;
            }
            default: fail_here("invalid escape");
        }
    }
    // Validates the whole result once, covering both copied raw bytes and decoded escapes.
    if (!utf8_valid(out.view())) fail_here("invalid unicode code point");
    return out;
}

JsonReader::Number JsonReader::parse_number() {
    const std::size_t start = m_index;
    const bool negative = peek() == '-';
    if (negative) ++m_index;
    const int first = next();
    if (first < 0) fail_here("EOF while parsing a value");
    if (first == '0') {
        // A leading zero cannot be followed by another digit: "01" fails.
        if (is_digit(peek())) fail_peek("invalid number");
    } else if (is_digit(first)) {
        while (is_digit(peek())) ++m_index;
    } else {
        fail_here("invalid number");
    }
    bool floating = false;
    if (peek() == '.') {
        ++m_index;
        floating = true;
        // A point must be followed by at least one digit: "1." fails.
        if (!is_digit(peek())) fail_peek(peek() < 0 ? "EOF while parsing a value" : "invalid number");
        while (is_digit(peek())) ++m_index;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++m_index;
        floating = true;
        if (peek() == '+' || peek() == '-') ++m_index;
        const int d = next();
        if (d < 0) fail_here("EOF while parsing a value");
        if (!is_digit(d)) fail_here("invalid number");
        while (is_digit(peek())) ++m_index;
    }
    const std::string_view text = m_text.substr(start, m_index - start);

    Number number{Number::Kind::floating};
    // Integers with no fraction or exponent are first tried as 64-bit. A magnitude too large for
    // `uint64_t` fails `from_chars` and falls through to the floating path.
    if (!floating) {
        const std::string_view digits = text.substr(negative ? 1 : 0);
        std::uint64_t magnitude = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (ec == std::errc() && end == digits.data() + digits.size()) {
            if (!negative) {
                number.kind = Number::Kind::unsigned_int;
                number.u = magnitude;
                return number;
            }
            constexpr std::uint64_t k_min_magnitude = std::uint64_t{1} << 63;
            // Magnitudes up to 2^63 fit `int64_t`. 2^63 itself is set directly because negating it
            // as an `int64_t` would overflow, so "-9223372036854775808" gives the minimum.
            if (magnitude != 0 && magnitude <= k_min_magnitude) {
                number.kind = Number::Kind::signed_int;
                number.i = magnitude == k_min_magnitude ? std::numeric_limits<std::int64_t>::min()
                                                        : -static_cast<std::int64_t>(magnitude);
                return number;
            }
            // "-0" and integers below the 64-bit range are floating point values.
        }
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // `from_chars` reports both overflow and underflow as out of range; the leading exponent tells
    // them apart. "1e400" (400) fails, while "1e-400" reads as 0.0.
    if (ec == std::errc::result_out_of_range) {
        if (leading_exponent(text) > 0) fail_here("number out of range");
        value = negative ? -0.0 : 0.0;  // an underflow reads as zero
    } else if (ec != std::errc() || end != text.data() + text.size() || std::isinf(value)) {
        fail_here("number out of range");
    }
    number.f = value;
    return number;
}

// Describes a number the way type errors quote it: integers as is, floats through `format_float`.
std::string JsonReader::describe_number(const Number& number) const {
    switch (number.kind) {
        case Number::Kind::unsigned_int: return fmt::format("integer `{}`", number.u);
        case Number::Kind::signed_int: return fmt::format("integer `{}`", number.i);
        case Number::Kind::floating: break;
    }
    return fmt::format("floating point `{}`", format_float(number.f));
}

void JsonReader::fail_invalid_type(std::string_view wanted) {
    std::string found;
    // The value found is parsed in full, so a malformed value reports its own error instead. A
    // scalar's type error points at its end.
    const int c = peek_after_whitespace();
    switch (c) {
        case 'n': ++m_index; parse_ident("ull"); found = "null"; break;
        case 't': ++m_index; parse_ident("rue"); found = "boolean `true`"; break;
        case 'f': ++m_index; parse_ident("alse"); found = "boolean `false`"; break;
        case '"': {
            const SecretString text = parse_string();
            // A long string where another kind belongs may be a key or a phrase in the wrong
            // place: the message does not show it.
            constexpr std::size_t k_longest_shown = 32;
            // Strings are quoted only when the reader's echo setting allows it and the string is
            // 32 bytes or shorter.
            const bool show = m_echo == StringEcho::shown && text.view().size() <= k_longest_shown;
            found = show ? "string " + debug_quote(text.view()) : "string (not shown)";
            break;
        }
        // Sequences and maps are named without being read.
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default:
            if (c == '-' || is_digit(c)) {
                found = describe_number(parse_number());
            } else if (c < 0) {
                fail_peek("EOF while parsing a value");
            } else {
                fail_peek("expected value");
            }
    }
    fail_here(fmt::format("invalid type: {}, expected {}", found, wanted));
}

SecretString JsonReader::read_string(std::string_view wanted) {
    const int c = peek_after_whitespace();
    if (c < 0) fail_peek("EOF while parsing a value");
    if (c != '"') fail_invalid_type(wanted);
    return parse_string();
}

bool JsonReader::read_bool() {
    const int c = peek_after_whitespace();
    if (c < 0) fail_peek("EOF while parsing a value");
    if (c == 't') {
        ++m_index;
        parse_ident("rue");
        return true;
    }
    if (c == 'f') {
        ++m_index;
        parse_ident("alse");
        return false;
    }
    fail_invalid_type("a boolean");
}

std::uint32_t JsonReader::read_u32() {
    const int c = peek_after_whitespace();
    if (c < 0) fail_peek("EOF while parsing a value");
    // A '-' is let through so that "-1" gives "invalid value: integer `-1`, expected u32" rather
    // than a type error.
    if (c != '-' && !is_digit(c)) fail_invalid_type("u32");
    const Number number = parse_number();
    // "4294967296" is an unsigned integer above the limit and falls to the invalid-value message;
    // "1.0" gets the invalid-type one.
    if (number.kind == Number::Kind::unsigned_int && number.u <= std::numeric_limits<std::uint32_t>::max()) {
        return static_cast<std::uint32_t>(number.u);
    }
    if (number.kind == Number::Kind::floating) {
        fail_here(fmt::format("invalid type: {}, expected u32", describe_number(number)));
    }
    fail_here(fmt::format("invalid value: {}, expected u32", describe_number(number)));
}

std::uint64_t JsonReader::read_u64() {
    const int c = peek_after_whitespace();
    if (c < 0) fail_peek("EOF while parsing a value");
    if (c != '-' && !is_digit(c)) fail_invalid_type("u64");
    const Number number = parse_number();
    // Integers above 2^64-1 were read as floating point, so they report an invalid type.
    if (number.kind == Number::Kind::unsigned_int) return number.u;
    if (number.kind == Number::Kind::floating) {
        fail_here(fmt::format("invalid type: {}, expected u64", describe_number(number)));
    }
    fail_here(fmt::format("invalid value: {}, expected u64", describe_number(number)));
}

// `element` must consume exactly one element per call; commas and the closing bracket are handled
// here.
void JsonReader::read_seq(const std::function<void(JsonReader&)>& element) {
    const int c = peek_after_whitespace();
    if (c < 0) fail_peek("EOF while parsing a value");
    if (c != '[') fail_invalid_type("a sequence");
    enter();
    ++m_index;
    bool first = true;
    while (seq_has_next(first)) element(*this);
    seq_end();
    leave();
}

bool JsonReader::take_null() {
    // Leaves the position unchanged unless the next character is 'n'; "nope" still fails inside
    // `parse_ident`.
    if (peek_after_whitespace() != 'n') return false;
    ++m_index;
    parse_ident("ull");
    return true;
}

bool JsonReader::seq_has_next(bool& first) {
    const int c = peek_after_whitespace();
    if (c < 0) fail_peek("EOF while parsing a list");
    if (c == ']') return false;
    if (first) {
        first = false;
        return true;
    }
    if (c != ',') fail_peek("expected `,` or `]`");
    ++m_index;
    const int after = peek_after_whitespace();
    // Rejects "[1,]"; an empty "[]" returns false before any comma is looked for.
    if (after == ']') fail_peek("trailing comma");
    if (after < 0) fail_peek("EOF while parsing a value");
    return true;
}

void JsonReader::seq_end() {
    const int c = peek_after_whitespace();
    if (c == ']') {
        ++m_index;
        return;
    }
    if (c == ',') {
        ++m_index;
        // Reached from `read_struct` when a sequence holds more elements than the struct has
        // fields.
        fail_peek(peek_after_whitespace() == ']' ? "trailing comma" : "trailing characters");
    }
    fail_peek(c < 0 ? "EOF while parsing a list" : "trailing characters");
}

void JsonReader::object_colon() {
    const int c = peek_after_whitespace();
    if (c == ':') {
        ++m_index;
        return;
    }
    fail_peek(c < 0 ? "EOF while parsing an object" : "expected `:`");
}

// Returns true with the index on the key's opening quote; the caller must parse the key, then call
// `object_colon`, then read the value. Returns false at '}' without consuming it.
bool JsonReader::map_next_key(bool& first) {
    int c = peek_after_whitespace();
    if (c < 0) fail_peek("EOF while parsing an object");
    if (c == '}') return false;
    if (c == ',' && !first) {
        ++m_index;
        c = peek_after_whitespace();
    } else if (first) {
        first = false;
    } else {
        fail_peek("expected `,` or `}`");
    }
    if (c == '"') return true;
    if (c == '}') fail_peek("trailing comma");
    if (c < 0) fail_peek("EOF while parsing a value");
    fail_peek("key must be a string");
}

void JsonReader::skip_value() {
    const int c = peek_after_whitespace();
    switch (c) {
        // The call throws, so this case never falls through.
        case -1: fail_peek("EOF while parsing a value");
        case 'n': ++m_index; parse_ident("ull"); return;
        case 't': ++m_index; parse_ident("rue"); return;
        case 'f': ++m_index; parse_ident("alse"); return;
        case '"': parse_string(); return;
        case '[': {
            // Skipped containers use the same depth budget, so unknown fields cannot nest past the
            // limit.
            enter();
            ++m_index;
            bool first = true;
            while (seq_has_next(first)) skip_value();
            seq_end();
            leave();
            return;
        }
        case '{': {
            enter();
            ++m_index;
            bool first = true;
            while (map_next_key(first)) {
                parse_string();
                object_colon();
                skip_value();
            }
            // `map_next_key` stopped on the brace without consuming it.
            ++m_index;  // the closing brace
            leave();
            return;
        }
        default:
            if (c == '-' || is_digit(c)) {
                parse_number();
                return;
            }
            fail_peek("expected value");
    }
}

void JsonReader::read_struct(std::string_view name, std::span<const Field> fields, StructForms forms) {
    const int c = peek_after_whitespace();
    if (c < 0) fail_peek("EOF while parsing a value");
    // The sequence form is accepted only when `forms` allows it, and it takes the fields in
    // declared order.
    if (c == '[' && forms == StructForms::object_or_sequence) {
        enter();
        ++m_index;
        bool first = true;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!seq_has_next(first)) {
                ++m_index;  // the closing bracket
                // Fewer elements than fields fails: a 3-field struct given [1,2] reports "invalid
                // length 2".
                fail_here(fmt::format("invalid length {}, expected struct {} with {} elements", i, name,
                                      fields.size()));
            }
            fields[i].read(*this);
        }
        seq_end();
        leave();
        return;
    }
    if (c != '{') fail_invalid_type(fmt::format("struct {}", name));

    enter();
    ++m_index;
    std::vector<bool> seen(fields.size(), false);
    bool first = true;
    while (map_next_key(first)) {
        const SecretString key = parse_string();
        std::size_t index = fields.size();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key == key.view()) index = i;
        }
        // Unknown keys are skipped but still fully validated; only known keys are checked for
        // duplicates.
        if (index == fields.size()) {
            object_colon();
            skip_value();
            continue;
        }
        if (seen[index]) fail_here(fmt::format("duplicate field `{}`", fields[index].key));
        seen[index] = true;
        object_colon();
        fields[index].read(*this);
    }
    // `map_next_key` stopped on the brace without consuming it.
    ++m_index;  // the closing brace
    leave();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Required fields are checked after the closing brace, so the error points past the whole
        // object.
        if (fields[i].required && !seen[i]) fail_here(fmt::format("missing field `{}`", fields[i].key));
    }
}

void JsonReader::expect_end() {
    // Only whitespace may follow the top-level value.
    if (peek_after_whitespace() >= 0) fail_peek("trailing characters");
}

// Each call reads with a fresh reader. Only `ReadFailure` is turned into an `Error` here; anything
// else `read_top` throws propagates.
Status read_document(std::string_view text, StringEcho echo, const std::function<void(JsonReader&)>& read_top) {
    JsonReader reader(text, echo);
    try {
        read_top(reader);
        reader.expect_end();
    } catch (ReadFailure& failure) {
        return Error(std::move(failure.message));
    }
    return {};
}

}  // namespace vorq::strict_json

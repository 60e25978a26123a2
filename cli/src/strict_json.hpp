// A strict streaming JSON reader for records with fixed reader messages ("expected `:`",
// "missing field `format`", "duplicate field `name`", "invalid type: ..., expected u32", ...), each
// followed by " at line {} column {}". Lines count from 1; the column counts the bytes read on that
// line. The wallet records (`wallet/wallet_file`) and the downloads index of self-update
// (`ops/downloads_index`) are read over its typed helpers, and the wallet writer quotes its texts
// with `append_quoted`. Nesting is bounded (128 levels), so a hostile text ends in an error, never
// in a crash.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "vorq/error.hpp"
#include "vorq/secret.hpp"

namespace vorq::strict_json {

// How found string values appear in type messages: quoted as read, or withheld (for texts that may
// hold secrets, such as a decrypted payload).
enum class StringEcho { shown, hidden };

// A failure thrown inside a read; `read_document` turns it into the error value.
struct ReadFailure {
    std::string message;  // complete, position included
};

class JsonReader {
public:
    JsonReader(std::string_view text, StringEcho echo) : m_text(text), m_echo(echo) {}

    // Skips the four JSON white space characters; gives the next byte or -1 at the end.
    int peek_after_whitespace();

    // Typed values. Each reads one value and throws ReadFailure with the reader's message.
    SecretString read_string(std::string_view wanted = "a string");
    bool read_bool();
    std::uint32_t read_u32();
    std::uint64_t read_u64();
    // True when the next value is null (consumed); false leaves the value to be read.
    bool take_null();
    // Reads and drops one well-formed value of any type.
    void skip_value();

    // One field of a record: its key, whether it is required, and the reader of its value (null
    // handling included: an optional field calls take_null first).
    struct Field {
        std::string_view key;
        bool required;
        std::function<void(JsonReader&)> read;
    };
    // Which forms of a record are read: the object form alone, or also the positional form.
    enum class StructForms { object_or_sequence, object_only };
    // A record in object form (known keys once each, unknown keys skipped, required keys present)
    // or positional form (one value per field, in order). `name` is the record's type name as the
    // messages show it ("WalletFile").
    void read_struct(std::string_view name, std::span<const Field> fields,
                     StructForms forms = StructForms::object_or_sequence);

    // A JSON array: `element` reads each value in order.
    void read_seq(const std::function<void(JsonReader&)>& element);

    // After the top value: only white space may follow.
    void expect_end();

    [[noreturn]] void fail_here(std::string_view message) const;
    [[noreturn]] void fail_peek(std::string_view message) const;

private:
    int peek() const { return m_index < m_text.size() ? static_cast<unsigned char>(m_text[m_index]) : -1; }
    int next() { return m_index < m_text.size() ? static_cast<unsigned char>(m_text[m_index++]) : -1; }
    [[noreturn]] void fail_at(std::string_view message, std::size_t index) const;

    void enter();
    void leave() { ++m_depth_left; }
    void parse_ident(std::string_view rest);
    SecretString parse_string();
    std::uint16_t parse_hex4();

    struct Number {
        enum class Kind { unsigned_int, signed_int, floating } kind;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double f = 0;
    };
    Number parse_number();

    // Reads the value at hand far enough to describe it ("null", "string \"x\"", "sequence", ...)
    // and throws "invalid type: {found}, expected {wanted}".
    [[noreturn]] void fail_invalid_type(std::string_view wanted);
    std::string describe_number(const Number& number) const;

    // Sequence and map plumbing.
    bool seq_has_next(bool& first);
    void seq_end();
    // Advances to the next key of an object: true with the reader at the key's opening quote,
    // false with the reader at the closing brace (not consumed).
    bool map_next_key(bool& first);
    void object_colon();

    std::string_view m_text;
    std::size_t m_index = 0;
    int m_depth_left = 128;
    StringEcho m_echo;
};

// Reads `text` as exactly one value with `read_top` and nothing but white space after it.
// Error: the reader's message with its position (no context added).
Status read_document(std::string_view text, StringEcho echo, const std::function<void(JsonReader&)>& read_top);

// A JSON string literal of `text` with the writer's escapes: \" \\ \b \t \n \f \r, other
// characters below U+0020 as \u00xx (lowercase), everything else as its bytes.
std::string quote(std::string_view text);
// The same, appended to a wiping owner.
void append_quoted(SecretString& out, std::string_view text);

// Rust-style shortest text of a float with ".0" after a whole number ("1.0", "0.5", "1e20").
std::string format_float(double value);

}  // namespace vorq::strict_json

// Messages of the node client's failure kinds, the reader of a reply's `error` member and the
// debug form of JSON values used in id-mismatch messages.
#include "vorq/node_errors.hpp"

#include <limits>
#include <memory>

#include <fmt/format.h>

#include "vorq/overloaded.hpp"
#include "vorq/text.hpp"

namespace vorq {

namespace {

// The JSON library's serializer writing into an excerpt sink, so a value of any size is rendered
// without its whole text in memory.
class ExcerptAdapter final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    // Keeps only a reference to the sink, so the sink must outlive the serializer that owns this
    // adapter; write_compact keeps both within one call.
    explicit ExcerptAdapter(ExcerptSink& sink) : m_sink(sink) {}
    void write_character(char c) override { m_sink.push_back(c); }
    void write_characters(const char* s, std::size_t length) override { m_sink.append(std::string_view(s, length)); }

private:
    ExcerptSink& m_sink;
};

// Compact JSON that never throws: invalid UTF-8 in a string is replaced.
void write_compact(ExcerptSink& sink, const nlohmann::json& value) {
    // The adapter goes to the serializer through a shared pointer. The indent character is never
    // used, since dump runs without pretty printing. The replace handler writes U+FFFD for invalid
    // UTF-8 rather than throwing.
    nlohmann::detail::serializer<nlohmann::json> serializer(std::make_shared<ExcerptAdapter>(sink), ' ',
                                                            nlohmann::json::error_handler_t::replace);
    // Arguments: no pretty printing, no ASCII escaping of non-ASCII text, indent step 0.
    serializer.dump(value, false, false, 0);
}

// Renders through the sink, so the returned text is whatever excerpt the sink keeps of the compact
// form.
std::string compact_excerpt(const nlohmann::json& value) {
    ExcerptSink sink;
    write_compact(sink, value);
    return sink.excerpt();
}

// The unsigned check must come first, because the library also reports unsigned numbers as
// integers. For example, 9223372036854775808 is above the int64 maximum and gives nullopt, -32601
// is kept, and a float such as 1.0 is refused.
std::optional<std::int64_t> read_code(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

// Rejects the body unless the code fits int64 and the message is a string. A `data` of null is
// dropped, so it reads the same as an absent one.
std::optional<RpcErrorBody> make_body(const nlohmann::json& code, const nlohmann::json& message,
                                      const nlohmann::json* data) {
    auto n = read_code(code);
    if (!n || !message.is_string()) return std::nullopt;
    RpcErrorBody body;
    body.code = *n;
    body.message = message.get<std::string>();
    if (data != nullptr && !data->is_null()) body.data = *data;
    return body;
}

// Appends the code point at text[i..] and returns its length; `text` is valid UTF-8 in practice,
// a stray byte counts as one code point of its own value.
std::size_t next_code_point(std::string_view text, std::size_t i, char32_t& cp) {
    // The lead byte fixes the length: 0xF0 and above is 4, 0xE0 is 3, 0xC0 is 2, and anything
    // else, including a continuation byte, is 1. Continuation bytes are masked but not checked.
    // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9 with length 2.
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    if (b >= 0xF0) {
        len = 4;
        cp = b & 0x07;
    } else if (b >= 0xE0) {
        len = 3;
        cp = b & 0x0F;
    } else if (b >= 0xC0) {
        len = 2;
        cp = b & 0x1F;
    } else {
        cp = b;
        return 1;
    }
    // A sequence cut off by the end of the text falls back to its lead byte alone. For example, a
    // final lone 0xE2 gives code point 0xE2 with length 1.
    if (i + len > text.size()) {
        cp = b;
        return 1;
    }
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return len;
}

// Writes `text` between double quotes with its controls escaped; runs of plain text go in one piece.
template <class Out>
void write_quoted_debug(Out& out, std::string_view text) {
    out.push_back('"');
    std::size_t plain = 0;  // start of the run not written yet
    std::string numeric;
    // Steps by whole code points so that a multi-byte character is never split by a flush.
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = next_code_point(text, i, cp);
        std::string_view escape;
        switch (cp) {
            case U'"': escape = "\\\""; break;
            case U'\\': escape = "\\\\"; break;
            case U'\t': escape = "\\t"; break;
            case U'\r': escape = "\\r"; break;
            case U'\n': escape = "\\n"; break;
            case U'\0': escape = "\\0"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
                    numeric = fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
                    escape = numeric;
                }
        }
        // Before each escape, the pending plain run [plain, i) is flushed; then plain moves past
        // the escaped unit. For example, a<TAB>b is written as "a\tb".
        if (!escape.empty()) {
            out.append(text.substr(plain, i - plain));
            out.append(escape);
            plain = i + len;
        }
        i += len;
    }
    // Flushes the plain run left after the last escape, which is the whole text when nothing was
    // escaped.
    out.append(text.substr(plain));
    out.push_back('"');
}

// Recurses through arrays and objects. Discarded and binary values print as Null, and numbers
// reuse the compact JSON form. Object members come in the order the value's items() yields them.
void write_debug_form(ExcerptSink& out, const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
        case nlohmann::json::value_t::binary: out.append("Null"); return;
        case nlohmann::json::value_t::boolean: out.append(value.get<bool>() ? "Bool(true)" : "Bool(false)"); return;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            out.append("Number(");
            write_compact(out, value);
            out.push_back(')');
            return;
        case nlohmann::json::value_t::string:
            out.append("String(");
            write_quoted_debug(out, value.get_ref<const std::string&>());
            out.push_back(')');
            return;
        case nlohmann::json::value_t::array: {
            out.append("Array [");
            bool first = true;
            for (const auto& element : value) {
                if (!first) out.append(", ");
                first = false;
                write_debug_form(out, element);
            }
            out.push_back(']');
            return;
        }
        case nlohmann::json::value_t::object: {
            out.append("Object {");
            bool first = true;
            for (const auto& [key, element] : value.items()) {
                if (!first) out.append(", ");
                first = false;
                write_quoted_debug(out, key);
                out.append(": ");
                write_debug_form(out, element);
            }
            out.push_back('}');
            return;
        }
    }
    // Reached only for a type value that none of the cases name.
    out.append("Null");
}

}  // namespace

// The excerpt is taken before escaping, so the escapes are computed on the shortened text.
std::string quoted_debug(std::string_view text) {
    std::string out;
    write_quoted_debug(out, text_excerpt(text));
    return out;
}

std::string json_debug_form(const nlohmann::json& value) {
    ExcerptSink sink;
    write_debug_form(sink, value);
    return sink.excerpt();
}

// Two shapes are accepted: an object with code and message (data optional), or an array [code,
// message] or [code, message, data]. For example, [-32000,"busy"] gives code -32000 and message
// "busy". Any other shape, or a failed field check in make_body, yields nullopt.
std::optional<RpcErrorBody> decode_rpc_error_body(const nlohmann::json& value) {
    if (value.is_object()) {
        const auto code = value.find("code");
        const auto message = value.find("message");
        if (code == value.end() || message == value.end()) return std::nullopt;
        const auto data = value.find("data");
        return make_body(*code, *message, data == value.end() ? nullptr : &*data);
    }
    if (value.is_array()) {
        if (value.size() < 2 || value.size() > 3) return std::nullopt;
        return make_body(value[0], value[1], value.size() == 3 ? &value[2] : nullptr);
    }
    return std::nullopt;
}

// One message per failure kind. The RPC message is shortened with text_excerpt, and the malformed
// raw error is shortened with compact_excerpt.
std::string NodeRpcError::message() const {
    return std::visit(
        Overloaded{
            [](const Io& e) { return fmt::format("I/O: {}", e.error.text); },
            [](const Json& e) { return fmt::format("JSON: {}", e.error); },
            [](const NodeRpc& e) {
                return fmt::format("RPC `{}` failed [{}]: {}", e.method, e.code, text_excerpt(e.message));
            },
            [](const NodeRpcMalformed& e) {
                return fmt::format("RPC `{}` returned non-object error: {}", e.method, compact_excerpt(*e.raw));
            },
            [](const ResponseLineTooLong& e) { return fmt::format("RPC line exceeded max length ({} bytes)", e.max); },
            [](const EmptyResponseLine&) { return std::string("unexpected empty RPC response from node"); },
            [](const InvalidRpcEnvelope& e) { return fmt::format("invalid JSON-RPC response: {}", e.reason); },
            [](const RpcIdMismatch& e) {
                // The received id is shown in debug form inside Some(...). For example, expected 3
                // against the string "3" gives "expected 3, got Some(String("3"))".
                return fmt::format("JSON-RPC id mismatch: expected {}, got Some({})", e.expected, json_debug_form(*e.got));
            },
            [](const Timeout& e) {
                return fmt::format("operation timed out during {} (limit {} ms)", e.phase, e.limit_ms);
            },
        },
        m_value);
}

// Only Io and Json carry an underlying text, which is passed as a detail beside the message; every
// other kind passes the message alone.
Error NodeRpcError::to_error() const {
    if (const auto* io = get<Io>()) return Error(message(), {io->error.text});
    if (const auto* json = get<Json>()) return Error(message(), {json->error});
    return Error(message());
}

// run_call retries only when this returns true and retries remain. Timeouts and the five transient
// I/O kinds qualify. WriteZero, Other and every non-I/O kind (JSON, envelope, id mismatch, RPC
// errors, line too long) end the call at once.
bool NodeRpcError::is_retryable() const {
    if (get<Timeout>() != nullptr) return true;
    if (const auto* io = get<Io>()) {
        switch (io->error.kind) {
            case IoErrorKind::ConnectionRefused:
            case IoErrorKind::ConnectionReset:
            case IoErrorKind::BrokenPipe:
            case IoErrorKind::TimedOut:
            case IoErrorKind::Interrupted: return true;
            case IoErrorKind::WriteZero:
            case IoErrorKind::Other: return false;
        }
    }
    return false;
}

}  // namespace vorq

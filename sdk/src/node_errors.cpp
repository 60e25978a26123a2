// Messages of the node client's failure kinds, the reader of a reply's `error` member and the
// debug form of JSON values used in id-mismatch messages.
#include "vorq/node_errors.hpp"

#include <limits>

#include <fmt/format.h>

#include "vorq/overloaded.hpp"

namespace vorq {

namespace {

// Compact JSON that never throws: invalid UTF-8 in a string is replaced.
std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::int64_t> read_code(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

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
    if (i + len > text.size()) {
        cp = b;
        return 1;
    }
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return len;
}

}  // namespace

std::string quoted_debug(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = next_code_point(text, i, cp);
        switch (cp) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
                } else {
                    out.append(text.substr(i, len));
                }
        }
        i += len;
    }
    out += '"';
    return out;
}

std::string json_debug_form(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded: return "Null";
        case nlohmann::json::value_t::boolean: return value.get<bool>() ? "Bool(true)" : "Bool(false)";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: return "Number(" + compact(value) + ")";
        case nlohmann::json::value_t::string: return "String(" + quoted_debug(value.get_ref<const std::string&>()) + ")";
        case nlohmann::json::value_t::binary: return "Null";
        case nlohmann::json::value_t::array: {
            std::string out = "Array [";
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ", ";
                first = false;
                out += json_debug_form(element);
            }
            return out + "]";
        }
        case nlohmann::json::value_t::object: {
            std::string out = "Object {";
            bool first = true;
            for (const auto& [key, element] : value.items()) {
                if (!first) out += ", ";
                first = false;
                out += quoted_debug(key);
                out += ": ";
                out += json_debug_form(element);
            }
            return out + "}";
        }
    }
    return "Null";
}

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

std::string NodeRpcError::message() const {
    return std::visit(
        Overloaded{
            [](const Io& e) { return fmt::format("I/O: {}", e.error.text); },
            [](const Json& e) { return fmt::format("JSON: {}", e.error); },
            [](const NodeRpc& e) { return fmt::format("RPC `{}` failed [{}]: {}", e.method, e.code, e.message); },
            [](const NodeRpcMalformed& e) {
                return fmt::format("RPC `{}` returned non-object error: {}", e.method, compact(e.raw));
            },
            [](const ResponseLineTooLong& e) { return fmt::format("RPC line exceeded max length ({} bytes)", e.max); },
            [](const EmptyResponseLine&) { return std::string("unexpected empty RPC response from node"); },
            [](const InvalidRpcEnvelope& e) { return fmt::format("invalid JSON-RPC response: {}", e.reason); },
            [](const RpcIdMismatch& e) {
                return fmt::format("JSON-RPC id mismatch: expected {}, got Some({})", e.expected, json_debug_form(e.got));
            },
            [](const Timeout& e) {
                return fmt::format("operation timed out during {} (limit {} ms)", e.phase, e.limit_ms);
            },
        },
        m_value);
}

Error NodeRpcError::to_error() const {
    if (const auto* io = get<Io>()) return Error(message(), {io->error.text});
    if (const auto* json = get<Json>()) return Error(message(), {json->error});
    return Error(message());
}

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

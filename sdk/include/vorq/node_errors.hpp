// Failure kinds of the node JSON-RPC client, each with its fixed message, and the `error` member
// of a JSON-RPC reply as the client reads it. The client wraps the kind of its last attempt in a
// vorq::Error under "Cannot reach node at {}:{}"; callers that act on the kind read it here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "vorq/error.hpp"
#include "vorq/json_read.hpp"

namespace vorq {

// What an I/O failure was, as far as the retry rule cares.
enum class IoErrorKind {
    ConnectionRefused,
    ConnectionReset,
    BrokenPipe,
    TimedOut,
    Interrupted,
    WriteZero,
    Other,
};

// An I/O failure with its own text, for example "Connection refused (os error 111)".
struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string text;
};

inline constexpr std::string_view k_phase_tcp_connect = "tcp_connect";
inline constexpr std::string_view k_phase_rpc_request = "rpc_request";

class NodeRpcError {
public:
    enum class Kind {
        Io,
        Json,
        NodeRpc,
        NodeRpcMalformed,
        ResponseLineTooLong,
        EmptyResponseLine,
        InvalidRpcEnvelope,
        RpcIdMismatch,
        Timeout,
    };

    struct Io {
        IoError error;
    };
    struct Json {
        std::string error;  // the JSON reader's message with its line and column
    };
    struct NodeRpc {
        std::string method;
        std::int64_t code = 0;
        std::string message;
        std::optional<JsonValue> data;
    };
    struct NodeRpcMalformed {
        std::string method;
        JsonValue raw;
    };
    struct ResponseLineTooLong {
        std::size_t max = 0;
    };
    struct EmptyResponseLine {};
    struct InvalidRpcEnvelope {
        std::string reason;
    };
    struct RpcIdMismatch {
        std::uint64_t expected = 0;
        JsonValue got;
    };
    struct Timeout {
        std::string phase;  // k_phase_tcp_connect or k_phase_rpc_request
        std::uint64_t limit_ms = 0;
    };

    // Alternatives in the order of Kind.
    using Value = std::variant<Io, Json, NodeRpc, NodeRpcMalformed, ResponseLineTooLong, EmptyResponseLine,
                               InvalidRpcEnvelope, RpcIdMismatch, Timeout>;

    template <class T, class = std::enable_if_t<std::is_constructible_v<Value, T&&>>>
    NodeRpcError(T&& value) : m_value(std::forward<T>(value)) {}  // NOLINT(implicit)

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(m_value.index()); }
    [[nodiscard]] const Value& value() const { return m_value; }
    template <class T>
    [[nodiscard]] const T* get() const {
        return std::get_if<T>(&m_value);
    }

    // The kind's fixed message, for example "RPC `getBlock` failed [-32601]: Method not found". A
    // text or value from the node in it (its error message, a malformed error, an id) is quoted as
    // its text_excerpt.
    [[nodiscard]] std::string message() const;
    // The message as an error value; Io and Json carry their own error text as the one cause.
    [[nodiscard]] Error to_error() const;
    // Whether a call tries again after this failure: Timeout, and Io of a refused, reset,
    // broken-pipe, timed-out or interrupted connection.
    [[nodiscard]] bool is_retryable() const;

private:
    Value m_value;
};

// The `error` member of a reply. A JSON null `data` reads as absent.
struct RpcErrorBody {
    std::int64_t code = 0;
    std::string message;
    std::optional<nlohmann::json> data;
};

// Reads an `error` member: an object with an integer `code` in the signed 64-bit range and a string
// `message` (other members ignored), or an array of two or three elements in that order.
// Anything else gives nothing; why it failed is not kept.
std::optional<RpcErrorBody> decode_rpc_error_body(const nlohmann::json& value);

// The debug form of a JSON value: Null, Bool(true), Number(7), String("a"), Array [..],
// Object {"k": ..}; its text_excerpt (vorq/text.hpp) when longer, made without the whole form.
std::string json_debug_form(const nlohmann::json& value);

// The text_excerpt of `text` between double quotes with double quote, backslash and control
// characters escaped (\", \\, \t, \r, \n, \0, other controls as \u{7f}).
std::string quoted_debug(std::string_view text);

}  // namespace vorq

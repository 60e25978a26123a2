// Wire rules of the node JSON-RPC client: request line, reply-line decoding, the depth-limited JSON
// reader and the envelope checks.
#include "vorq/node_protocol.hpp"

#include "vorq/text.hpp"

#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vorq/json_read.hpp"
#include "vorq/json_text.hpp"

namespace vorq {
inline namespace node_wire {

namespace {

using Json = nlohmann::json;

// Where an `error` member keeps its `data`: the member "data" of an object, the third element of
// an array; nothing for any other shape.
Json* error_data_slot(Json& error) {
    if (error.is_object()) {
        const auto data = error.find("data");
        return data == error.end() ? nullptr : &*data;
    }
    if (error.is_array() && error.size() == 3) return &error[2];
    return nullptr;
}

// The member's `data`, moved out; a null stays in its place, which the decoder reads as absent.
Json take_error_data(Json& error) {
    Json* slot = error_data_slot(error);
    return slot == nullptr ? Json(nullptr) : std::exchange(*slot, nullptr);
}

void put_error_data(Json& error, Json data) {
    if (Json* slot = error_data_slot(error)) *slot = std::move(data);
}

}  // namespace

std::variant<std::string, NodeRpcError> request_line(std::uint64_t id, std::string_view method,
                                                     const nlohmann::json& params) {
    const Json request = {
        {"id", id},
        {"jsonrpc", "2.0"},
        {"method", std::string(method)},
        {"params", params},
    };
    std::string line;
    try {
        line = request.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& e) {
        return NodeRpcError(NodeRpcError::Json{json_error_text(e)});
    }
    line += '\n';
    return line;
}


std::variant<JsonValue, std::string> read_json_text(std::string_view text, InvalidUtf8 invalid_utf8) {
    auto read = read_json(text, JsonReadOptions{.max_depth = static_cast<std::size_t>(k_max_json_depth),
                                                .invalid_utf8 = invalid_utf8});
    if (auto* failure = std::get_if<JsonReadFailure>(&read)) return std::move(failure->message);
    return std::move(std::get<JsonValue>(read));
}

std::optional<std::uint64_t> read_id_text(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::variant<JsonValue, NodeRpcError> check_reply(JsonValue envelope, std::uint64_t id, std::string_view method) {
    Json& reply = *envelope;
    if (!reply.is_object() || reply.empty()) return JsonValue();

    if (const auto version = reply.find("jsonrpc"); version != reply.end() && version->is_string()) {
        const auto& text = version->get_ref<const std::string&>();
        if (text != "2.0") {
            return NodeRpcError(NodeRpcError::InvalidRpcEnvelope{"unsupported jsonrpc version " + quoted_debug(text)});
        }
    }

    if (const auto got = reply.find("id"); got != reply.end() && !got->is_null()) {
        bool matches = false;
        if (got->is_number_unsigned()) {
            matches = got->get<std::uint64_t>() == id;
        } else if (got->is_number_integer()) {
            const auto n = got->get<std::int64_t>();
            matches = n >= 0 && static_cast<std::uint64_t>(n) == id;
        } else if (got->is_string()) {
            matches = read_id_text(got->get_ref<const std::string&>()) == id;
        }
        if (!matches) return NodeRpcError(NodeRpcError::RpcIdMismatch{id, JsonValue(std::move(*got))});
    }

    if (const auto error = reply.find("error"); error != reply.end() && !error->is_null()) {
        // The member's `data` is moved aside while the rest is decoded, so that no part of the
        // reply is ever copied; a member that does not decode goes back whole into the failure.
        Json data = take_error_data(*error);
        if (auto body = decode_rpc_error_body(*error)) {
            std::optional<JsonValue> kept;
            if (!data.is_null()) kept.emplace(std::move(data));
            return NodeRpcError(
                NodeRpcError::NodeRpc{std::string(method), body->code, std::move(body->message), std::move(kept)});
        }
        put_error_data(*error, std::move(data));
        return NodeRpcError(NodeRpcError::NodeRpcMalformed{std::string(method), JsonValue(std::move(*error))});
    }

    if (const auto result = reply.find("result"); result != reply.end()) return JsonValue(std::move(*result));
    return JsonValue();
}

std::variant<JsonValue, NodeRpcError> read_reply_line(std::string_view line, std::uint64_t id,
                                                     std::string_view method) {
    // White space is ASCII or valid UTF-8, and mending never joins an invalid byte to it, so the line
    // is trimmed as it came; the reader mends it (copying it only when it is not valid UTF-8).
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty()) return NodeRpcError(NodeRpcError::EmptyResponseLine{});
    auto parsed = read_json_text(trimmed, InvalidUtf8::mend);
    if (auto* message = std::get_if<std::string>(&parsed)) return NodeRpcError(NodeRpcError::Json{std::move(*message)});
    return check_reply(std::move(std::get<JsonValue>(parsed)), id, method);
}

}  // namespace node_wire
}  // namespace vorq

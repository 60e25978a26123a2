// Wire rules of the node JSON-RPC client: request line, reply-line decoding, the depth-limited JSON
// reader and the envelope checks.
#include "vorq/node_protocol.hpp"

#include "vorq/text.hpp"

#include <limits>
#include <vector>

#include <fmt/format.h>

#include "vorq/json_read.hpp"
#include "vorq/json_text.hpp"

namespace vorq {
inline namespace node_wire {

namespace {

using Json = nlohmann::json;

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


std::variant<nlohmann::json, std::string> read_json_text(std::string_view text) {
    auto read = read_json(text, JsonReadLimits{.max_depth = static_cast<std::size_t>(k_max_json_depth)});
    if (auto* failure = std::get_if<JsonReadFailure>(&read)) return std::move(failure->message);
    return std::move(std::get<Json>(read));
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

std::variant<nlohmann::json, NodeRpcError> check_reply(nlohmann::json reply, std::uint64_t id,
                                                       std::string_view method) {
    if (!reply.is_object() || reply.empty()) return Json(nullptr);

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
        if (!matches) return NodeRpcError(NodeRpcError::RpcIdMismatch{id, *got});
    }

    if (const auto error = reply.find("error"); error != reply.end() && !error->is_null()) {
        if (auto body = decode_rpc_error_body(*error)) {
            return NodeRpcError(
                NodeRpcError::NodeRpc{std::string(method), body->code, std::move(body->message), std::move(body->data)});
        }
        return NodeRpcError(NodeRpcError::NodeRpcMalformed{std::string(method), *error});
    }

    if (const auto result = reply.find("result"); result != reply.end()) return std::move(*result);
    return Json(nullptr);
}

std::variant<nlohmann::json, NodeRpcError> read_reply_line(std::string_view line, std::uint64_t id,
                                                           std::string_view method) {
    // A line is copied only to mend invalid UTF-8: a valid one (every real reply) is read in place.
    std::string mended;
    if (!utf8_valid(line)) mended = decode_utf8_lossy(line);
    const std::string_view trimmed = trim_white_space(mended.empty() ? line : std::string_view(mended));
    if (trimmed.empty()) return NodeRpcError(NodeRpcError::EmptyResponseLine{});
    auto parsed = read_json_text(trimmed);
    if (auto* message = std::get_if<std::string>(&parsed)) return NodeRpcError(NodeRpcError::Json{std::move(*message)});
    return check_reply(std::move(std::get<Json>(parsed)), id, method);
}

std::string decode_utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view k_replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Copy a run of ASCII bytes in one step.
        std::size_t ascii = i;
        while (ascii < n && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
        if (ascii > i) {
            out.append(bytes.substr(i, ascii - i));
            i = ascii;
            continue;
        }
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t need = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out += k_replacement;
            ++i;
            continue;
        }
        // Take the longest valid prefix of the sequence; an incomplete one becomes one U+FFFD.
        std::size_t j = i + 1;
        std::size_t taken = 0;
        while (taken < need && j < n) {
            const auto c = static_cast<unsigned char>(bytes[j]);
            const unsigned char low = taken == 0 ? lo : 0x80;
            const unsigned char high = taken == 0 ? hi : 0xBF;
            if (c < low || c > high) break;
            ++j;
            ++taken;
        }
        if (taken == need) {
            out.append(bytes.substr(i, need + 1));
        } else {
            out += k_replacement;
        }
        i = j;
    }
    return out;
}

}  // namespace node_wire
}  // namespace vorq

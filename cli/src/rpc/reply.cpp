/*
 * Reads typed members from decoded service replies and encodes text for URLs. Every `*_member`
 * function goes through `member`, which treats a non-object reply and an absent name alike, then
 * accepts only one JSON type and returns nothing otherwise. `decode_json_body` runs the shared
 * bounded reader with this file's depth limit. The encoders escape bytes one at a time.
 */
#include "rpc/reply.hpp"

#include <utility>
#include <variant>

#include <fmt/format.h>

#include "vorq/json_read.hpp"

namespace vorq::reply {

namespace {

// Returns a pointer into `reply`, or null when the reply is not an object or lacks the name.
const nlohmann::json* member(const nlohmann::json& reply, std::string_view name) {
    if (!reply.is_object()) return nullptr;
    const auto it = reply.find(name);
    return it == reply.end() ? nullptr : &*it;
}

}  // namespace

Result<JsonValue> decode_json_body(std::string_view body) {
    // Too-deep input gets its own cause naming the limit; every other failure keeps the reader's
    // message as the cause.
    static constexpr const char* k_decode_failed = "error decoding response body";
    auto read = read_json(body, JsonReadOptions{.max_depth = k_max_json_depth});
    if (auto* value = std::get_if<JsonValue>(&read)) return std::move(*value);
    auto& failure = std::get<JsonReadFailure>(read);
    if (failure.kind == JsonReadFailure::Kind::too_deep) {
        return Error(k_decode_failed, {fmt::format("JSON nested deeper than {} levels", k_max_json_depth)});
    }
    return Error(k_decode_failed, {std::move(failure.message)});
}

std::optional<std::uint64_t> unsigned_member(const nlohmann::json& reply, std::string_view name) {
    const nlohmann::json* value = member(reply, name);
    if (value == nullptr) return std::nullopt;
    // A value built in code from a signed integer is stored as signed even when it is
    // non-negative, hence the second check. For example, 5 is accepted, while -1 and 5.0 give
    // nothing.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    return std::nullopt;
}

std::optional<std::string> text_member(const nlohmann::json& reply, std::string_view name) {
    const nlohmann::json* value = member(reply, name);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<double> number_member(const nlohmann::json& reply, std::string_view name) {
    const nlohmann::json* value = member(reply, name);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    // Integers convert to double as well. Very large ones lose precision: 2^64-1 reads as about
    // 1.8446744073709552e19.
    return value->get<double>();
}

const nlohmann::json* list_member(const nlohmann::json& reply, std::string_view name) {
    const nlohmann::json* value = member(reply, name);
    return value != nullptr && value->is_array() ? value : nullptr;
}

std::string percent_encoded(std::string_view text) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string out;
    // Reserves for the common case of no escapes; each escaped byte grows the text by two more
    // characters.
    out.reserve(text.size());
    for (const char ch : text) {
        // The cast keeps bytes above 0x7F positive, so the two table lookups stay within 0 to 15.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            // High nibble first. A space (0x20) becomes "%20", and the UTF-8 byte 0xC3 becomes
            // "%C3".
            out += k_hex[c >> 4];
            out += k_hex[c & 0x0F];
        }
    }
    return out;
}

std::string path_segment(std::string_view text) {
    // "." and ".." contain only unreserved characters, so `percent_encoded` would leave them as
    // they are; only these exact segments are rewritten, and "..." passes through.
    if (text == ".") return "%2E";
    if (text == "..") return "%2E%2E";
    return percent_encoded(text);
}

}  // namespace vorq::reply

/*
 * Builds each agent call as one http::Request, sends it with http::perform and decodes the body
 * with reply::decode_json_body. The _reply forms keep the status, the plain forms drop it through
 * value_of. health bypasses JSON: it loads libcurl first and asks for the head only. chat wraps
 * the message in an object and picks the answer with reply_text.
 */
#include "rpc/agent_rpc.hpp"

#include <utility>

#include <fmt/format.h>

#include "rpc/http.hpp"
#include "rpc/reply.hpp"

namespace vorq::agent_rpc {
namespace {

Result<JsonReply> exchange(http::Request request) {
    // Every JSON exchange caps the body at reply::k_max_json_body_bytes, so an oversized reply
    // ends as an error instead of growing without bound.
    request.max_body_bytes = reply::k_max_json_body_bytes;
    auto response = http::perform(request);
    if (!response) return std::move(response).error();
    auto value = reply::decode_json_body(response->body);
    if (!value) return std::move(value).error();
    // The status is kept whatever it is: a 404 with a JSON body is a success here.
    return JsonReply{static_cast<int>(response->status), std::move(value).value()};
}

Result<JsonValue> value_of(Result<JsonReply> reply) {
    if (!reply) return std::move(reply).error();
    return std::move(reply->value);
}

}  // namespace

std::string service_url(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string url;
    url.reserve(base.size() + 1 + path.size());
    url.append(base).append(1, '/').append(path);
    return url;
}

Result<JsonReply> get_json_reply(std::string_view base, std::string_view path, std::chrono::milliseconds timeout) {
    http::Request request;
    request.method = http::Method::get;
    request.url = service_url(base, path);
    request.timeout = timeout;
    return exchange(std::move(request));
}

Result<JsonReply> post_json_reply(std::string_view base, std::string_view path, const nlohmann::json& body,
                                  std::chrono::milliseconds timeout) {
    http::Request request;
    request.method = http::Method::post;
    request.url = service_url(base, path);
    // dump(-1) gives compact JSON; the replace handler puts U+FFFD for invalid UTF-8 instead of
    // throwing.
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.content_type = "application/json";
    request.timeout = timeout;
    return exchange(std::move(request));
}

Result<JsonValue> get_json(std::string_view base, std::string_view path, std::chrono::milliseconds timeout) {
    return value_of(get_json_reply(base, path, timeout));
}

Result<JsonValue> post_json(std::string_view base, std::string_view path, const nlohmann::json& body,
                            std::chrono::milliseconds timeout) {
    return value_of(post_json_reply(base, path, body, timeout));
}

Result<bool> health(std::string_view base, std::chrono::milliseconds timeout) {
    // A libcurl that cannot load is the one error, returned before perform, because every failure
    // of perform below folds into false.
    if (Status library = http::load_library(); !library) return std::move(library).error();
    http::Request request;
    request.method = http::Method::get;
    request.url = service_url(base, "health");
    request.timeout = timeout;
    request.body_read = http::BodyRead::head_only;
    const auto response = http::perform(request);
    // ok() is checked before the status is read; any status outside 200 to 299 is false.
    return response.ok() && response->status >= 200 && response->status <= 299;
}

std::optional<std::string> reply_text(const nlohmann::json& reply) {
    if (!reply.is_object()) return std::nullopt;
    // Keys are tried in this order, and a key that is present but not a string is passed over:
    // {"response": 1, "text": "hi"} gives "hi".
    for (const char* key : {"response", "message", "text"}) {
        const auto it = reply.find(key);
        if (it != reply.end() && it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
}

Result<std::string> chat(std::string_view base, std::string_view message, std::chrono::milliseconds timeout) {
    nlohmann::json request = nlohmann::json::object();
    request["message"] = std::string(message);
    auto reply = post_json(base, "chat", request, timeout);
    if (!reply) return std::move(reply).error();
    // A reply that is not an object, or holds none of the keys as a string, gives k_no_response
    // rather than an error.
    return reply_text(*reply).value_or(std::string(k_no_response));
}

}  // namespace vorq::agent_rpc

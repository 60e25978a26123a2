/*
 * Sends the inference service's requests through the agent client's HTTP functions, keeping its
 * URL rule, reply parsing and errors. Only `chat` adds behaviour of its own. It builds a one-turn
 * chat-completions body, posts it with `post_json`, and then looks for the reply text in the
 * completion's usual place before falling back to the agent client's reading.
 */
#include "rpc/ombrix_rpc.hpp"

#include <utility>

#include "rpc/agent_rpc.hpp"

namespace vorq::ombrix_rpc {
namespace {

// Builds the request body with one user turn holding `message`. The model, token limit and
// temperature come from the header's constants, never from the caller.
nlohmann::json chat_request(std::string_view message) {
    nlohmann::json turn = nlohmann::json::object();
    turn["content"] = std::string(message);
    turn["role"] = "user";
    nlohmann::json request = nlohmann::json::object();
    request["max_tokens"] = k_chat_max_tokens;
    request["messages"] = nlohmann::json::array({std::move(turn)});
    request["model"] = std::string(k_chat_model);
    request["temperature"] = k_chat_temperature;
    return request;
}

// choices[0].message.content, when every step has the expected type.
const nlohmann::json* completion_content(const nlohmann::json& reply) {
    // Each step checks the JSON type before going deeper, so a reply of any shape yields a pointer
    // or null and never throws.
    if (!reply.is_object()) return nullptr;
    const auto choices = reply.find("choices");
    if (choices == reply.end() || !choices->is_array() || choices->empty()) return nullptr;
    const nlohmann::json& first = choices->front();
    if (!first.is_object()) return nullptr;
    const auto message = first.find("message");
    if (message == first.end() || !message->is_object()) return nullptr;
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string()) return nullptr;
    // The pointer points into `reply`, so it is valid only while that reply lives; `chat` uses it
    // within the same statement.
    return &*content;
}

}  // namespace

// These forwarders change nothing; the longer write limit comes only from the defaults declared in
// the header.
Result<JsonValue> get_json(std::string_view base, std::string_view path, std::chrono::milliseconds timeout) {
    return agent_rpc::get_json(base, path, timeout);
}

Result<JsonValue> post_json(std::string_view base, std::string_view path, const nlohmann::json& body,
                            std::chrono::milliseconds timeout) {
    return agent_rpc::post_json(base, path, body, timeout);
}

Result<agent_rpc::JsonReply> post_json_reply(std::string_view base, std::string_view path, const nlohmann::json& body,
                                             std::chrono::milliseconds timeout) {
    return agent_rpc::post_json_reply(base, path, body, timeout);
}

Result<bool> health(std::string_view base, std::chrono::milliseconds timeout) {
    return agent_rpc::health(base, timeout);
}

Result<std::string> chat(std::string_view base, std::string_view message, std::chrono::milliseconds timeout) {
    auto reply = post_json(base, "v1/chat/completions", chat_request(message), timeout);
    // Transport and decoding errors pass through unchanged, so callers see the agent client's
    // messages.
    if (!reply) return std::move(reply).error();
    // `completion_content` has already checked that the member is a string, so this `get` cannot
    // fail.
    if (const nlohmann::json* content = completion_content(*reply)) return content->get<std::string>();
    // The fallback covers services that answer in another reply form, and ends in the fixed
    // no-response text.
    return agent_rpc::reply_text(*reply).value_or(std::string(agent_rpc::k_no_response));
}

}  // namespace vorq::ombrix_rpc

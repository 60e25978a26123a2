// Client of the inference service: the agent client's twin (same URL rule, replies and errors, see
// rpc/agent_rpc.hpp) with a longer limit for writes and the chat-completions form of `chat`.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "rpc/agent_rpc.hpp"
#include "vorq/error.hpp"

namespace vorq::ombrix_rpc {

inline constexpr std::chrono::milliseconds k_read_timeout{10'000};
inline constexpr std::chrono::milliseconds k_write_timeout{120'000};
inline constexpr std::chrono::milliseconds k_health_timeout{5'000};

// Model, token limit and temperature of every chat request; the inference settings of the
// configuration do not change them.
inline constexpr std::string_view k_chat_model = "ombrix-v2.2";
inline constexpr unsigned k_chat_max_tokens = 1024;
inline constexpr double k_chat_temperature = 0.7;

// GET base/path; the body parsed as JSON, whatever the status.
Result<JsonValue> get_json(std::string_view base, std::string_view path,
                           std::chrono::milliseconds timeout = k_read_timeout);

// POST base/path with `body` as compact JSON; the reply parsed as JSON, whatever the status.
Result<JsonValue> post_json(std::string_view base, std::string_view path, const nlohmann::json& body,
                            std::chrono::milliseconds timeout = k_write_timeout);

// The same POST, keeping the reply's status (agent_rpc::JsonReply), for callers that must tell a
// refused action from a done one.
Result<agent_rpc::JsonReply> post_json_reply(std::string_view base, std::string_view path, const nlohmann::json& body,
                                             std::chrono::milliseconds timeout = k_write_timeout);

// GET base/health: true for a 2xx reply in time, false otherwise; an error only when the HTTP layer
// cannot work at all (as agent_rpc::health).
Result<bool> health(std::string_view base, std::chrono::milliseconds timeout = k_health_timeout);

// POST {"max_tokens":1024,"messages":[{"content":message,"role":"user"}],"model":"ombrix-v2.2",
// "temperature":0.7} to base/v1/chat/completions. The reply text is choices[0].message.content when
// that is a string, else the agent client's `reply_text`, else "(no response)".
Result<std::string> chat(std::string_view base, std::string_view message,
                         std::chrono::milliseconds timeout = k_write_timeout);

}  // namespace vorq::ombrix_rpc

// Client of the agent service, also used on their own base addresses for the relay, the compute
// marketplace, the bridge and the DAO services: JSON over HTTP, one fresh connection per call,
// nothing kept between calls. Every call blocks until its reply or its time limit.
//
// URL rule: every trailing "/" of the base is removed, then "/" and the path (given without a
// leading slash, possibly with a query) are appended; `health` appends "/health".
//
// Errors of get_json, post_json and chat (outermost message; the cause has the details):
//   "error sending request for url ({url})"  nothing came back in time (connect, send, time-out)
//   "error decoding response body"            a reply came back but its body is not JSON
//   "builder error" / "builder error for url ({url})", "error reading response body for url ({url})",
//   "error following redirect for url ({url})"  as described in rpc/http.hpp
// A reply status outside 2xx is not an error here: the JSON the service sent is the result.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vorq/error.hpp"
#include "vorq/json_read.hpp"

namespace vorq::agent_rpc {

inline constexpr std::chrono::milliseconds k_read_timeout{10'000};
inline constexpr std::chrono::milliseconds k_write_timeout{30'000};
inline constexpr std::chrono::milliseconds k_health_timeout{5'000};

// Text `chat` gives when the reply holds no candidate string.
inline constexpr std::string_view k_no_response = "(no response)";

// A decoded reply together with its HTTP status, for callers that must tell a refused action from
// a done one.
struct JsonReply {
    int status = 0;
    JsonValue value;
};

// The base without its trailing slashes, "/" and `path`.
std::string service_url(std::string_view base, std::string_view path);

// GET base/path; the whole body parsed as JSON, whatever the status.
Result<JsonValue> get_json(std::string_view base, std::string_view path,
                           std::chrono::milliseconds timeout = k_read_timeout);

// POST base/path with `body` as compact JSON ("application/json"); the reply parsed as JSON,
// whatever the status. Invalid UTF-8 in `body`'s strings is sent as U+FFFD.
Result<JsonValue> post_json(std::string_view base, std::string_view path, const nlohmann::json& body,
                            std::chrono::milliseconds timeout = k_write_timeout);

// The same two calls, keeping the reply's status.
Result<JsonReply> get_json_reply(std::string_view base, std::string_view path,
                                 std::chrono::milliseconds timeout = k_read_timeout);
Result<JsonReply> post_json_reply(std::string_view base, std::string_view path, const nlohmann::json& body,
                                  std::chrono::milliseconds timeout = k_write_timeout);

// GET base/health: true when a reply with a 2xx status arrives in time (its body is not read);
// false for any other status and for every failure of the probe (no connection, time-out,
// unusable URL, TLS). The one error is an HTTP layer that cannot work at all, the error of
// `http::load_library` ("cannot load libcurl: ..."): then nothing was asked of the service, so it
// must not be reported as down. Note that a Result converts to bool as "no error": read the
// answer with `*`.
Result<bool> health(std::string_view base, std::chrono::milliseconds timeout = k_health_timeout);

// POST {"message": message} to base/chat; the reply's text (see `reply_text`), or "(no response)".
Result<std::string> chat(std::string_view base, std::string_view message,
                         std::chrono::milliseconds timeout = k_write_timeout);

// The first of the members `response`, `message`, `text` of an object reply that is a string.
std::optional<std::string> reply_text(const nlohmann::json& reply);

}  // namespace vorq::agent_rpc

// The frame shared by the service gateway groups (`agent`, `ombrix`, `qelm`, `fluxen`, `bridge`,
// `dao`): the limits of the HTTP clients' calls, the service base, the agent health check with its
// unreachable report, number formats, the whole-reply dump and the judgement of an action's status.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "rpc/agent_rpc.hpp"

namespace vorq {

// Time limits of a gateway's calls: the health probe, reads (GET) and writes (POST, chat turns
// included); the agent client's own by default. Tests pass small ones.
struct AgentLimits {
    std::chrono::milliseconds health = agent_rpc::k_health_timeout;
    std::chrono::milliseconds read = agent_rpc::k_read_timeout;
    std::chrono::milliseconds write = agent_rpc::k_write_timeout;
};

// Reads from one service of the agent client's family at its base address, with the limits given.
class ServiceReads {
public:
    ServiceReads(std::string base, const AgentLimits& limits) : m_base(std::move(base)), m_limits(limits) {}

    [[nodiscard]] const std::string& base() const { return m_base; }
    [[nodiscard]] Result<bool> healthy() const { return agent_rpc::health(m_base, m_limits.health); }
    [[nodiscard]] Result<JsonValue> get(std::string_view path) const {
        return agent_rpc::get_json(m_base, path, m_limits.read);
    }

private:
    std::string m_base;
    AgentLimits m_limits;
};

// The health line of the service `name` ("Bridge", "DAO"): "{name} online at {base}" and true; or
// "{name} unreachable at {base}" with "Start with: vorq start {start_word}" and false; or, when the
// probe could not be made at all (no usable HTTP layer), "{name} unavailable: {reason}" and false.
bool print_service_health(std::string_view name, const ServiceReads& service, std::string_view start_word);

// A copy of `text` without any of its trailing "/" (a text of slashes only gives "").
std::string trim_trailing_slashes(std::string_view text);

// Asks the agent service at `base` for its health. When it does not answer with a 2xx status
// (no reply, a time-out, any other status), prints "AI Native agent unreachable at {base}" and
// "Start with: vorq agent start" and gives false. When the HTTP layer cannot be loaded at all, the
// service was not asked: one error line names the base and the loader's reason, and gives false.
bool agent_reachable(const std::string& base, std::chrono::milliseconds limit);

// "{:.N}": fixed-point with exactly `digits` decimals, rounded from the float's exact value.
std::string fixed_point(double value, int digits);

// The reply as indented JSON (two spaces, keys sorted) from the first column, control characters
// escaped, and a line feed.
void print_reply(const nlohmann::json& reply);

// True for a status in 200-299: the service did what an action asked.
bool status_is_success(int status);

// How a failure line names a refused action's status: "HTTP status 500".
std::string refused_status_text(int status);

// Why an action did not succeed, in its two forms.
struct ActionFailure {
    // For the report line: the client's outermost message when no readable reply came ("error
    // sending request for url (...)"), the refused status ("HTTP status 500") when the reply's
    // status is outside 2xx.
    std::string line;
    // For the command's error: the client's whole chain (its message, then each of its causes, such
    // as why the connection failed), or the refused status alone.
    std::vector<std::string> causes;
};

// Why an action did not succeed; nothing for a 2xx reply.
std::optional<ActionFailure> action_failure(const Result<agent_rpc::JsonReply>& reply);

// The error that ends a command whose action (a request that changes something: a flush, an
// index rebuild, a model operation, a job submission) failed, once its report line is printed:
// "{action} failed" with the failure's whole chain as its causes. The command then ends with exit
// code 1, so a script can tell.
Error action_failed(std::string_view action, ActionFailure failure);

// Checks a typed identifier that becomes one path segment: an empty one would name the parent
// path (a listing) or leave an empty segment that routers fold away, so it is refused.
CLI::Validator non_empty_identifier();

}  // namespace vorq

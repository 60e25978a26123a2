/*
 * Declares the agent command group, reads its parse result into AgentCommand, and runs it.
 * agent_command_from_matches maps the matched subcommand name, with nested readers for memory and
 * rag, to an alternative of the variant; run_agent visits that record. Stop, restart and logs go
 * to the service controls under the compose name "agent", while the other commands go through
 * AgentRun, which pairs the configured agent URL with the limit chosen for health, read or write
 * calls. Pages, status, ask and RAG query print a warning on failure and still return success;
 * memory flush and RAG index return an error status when the action fails.
 */
#include "commands/agent.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "commands/chat_loop.hpp"
#include "commands/gateway.hpp"
#include "ops/service_control.hpp"
#include "output.hpp"
#include "rpc/reply.hpp"
#include "terminal_text.hpp"
#include "vorq/overloaded.hpp"

namespace vorq {
namespace {

using nlohmann::json;

// The compose service of the agent, as the remote service controls name it.
constexpr std::string_view k_service_word = "agent";

// Texts handed to run_chat_loop for the interactive chat session started by run_chat.
constexpr ChatLoopText k_chat_text{
    "  Ombrasel \u2014 VORQ AI Native",
    "  Native intelligence for VORQ",
    "  > ",
    "Session closed. Goodbye!",
};


// Holds references only, so the Config and AgentLimits must outlive it; run_agent builds it on the
// stack from its own arguments. health uses `limits.health`, get uses `limits.read`, and post,
// post_action and chat use `limits.write`.
class AgentRun {
public:
    AgentRun(const Config& config, const AgentLimits& limits) : m_config(config), m_limits(limits) {}

    const std::string& url() const { return m_config.agent.url; }
    const Config& config() const { return m_config; }

    Result<bool> health() const { return agent_rpc::health(url(), m_limits.health); }
    Result<JsonValue> get(std::string_view path) const { return agent_rpc::get_json(url(), path, m_limits.read); }
    Result<JsonValue> post(std::string_view path, const json& body) const {
        return agent_rpc::post_json(url(), path, body, m_limits.write);
    }
    Result<agent_rpc::JsonReply> post_action(std::string_view path, const json& body) const {
        return agent_rpc::post_json_reply(url(), path, body, m_limits.write);
    }
    Result<std::string> chat(std::string_view message) const {
        return agent_rpc::chat(url(), message, m_limits.write);
    }

private:
    const Config& m_config;
    const AgentLimits& m_limits;
};

// The probe's answer: online or not; a probe that could not be made at all is said so, and counts
// as not online.
bool probe_online(const AgentRun& agent) {
    // Three outcomes: the probe itself failed (its error is printed), the agent answered not
    // healthy (a start hint is printed), or it is online.
    const auto online = agent.health();
    if (!online) {
        print_error(fmt::format("Agent at {} cannot be probed: {}", agent.url(), online.error().message()));
        return false;
    }
    if (*online) return true;
    print_error(fmt::format("Agent unreachable at {}", agent.url()));
    print_info("Start with: vorq agent start");
    return false;
}

// Prints guidance only and starts nothing; unlike stop and restart, it does not call the service
// controls, and it always succeeds.
Status run_start() {
    print_info("Starting Ombrasel agent...");
    print_info("Use docker-compose or systemd to manage the L3/ai-native service.");
    print_info("Example: vorq deploy start agent");
    return {};
}

// An offline agent is reported on screen but still returns success, so the exit status does not
// reflect reachability.
Status run_status(const AgentRun& agent) {
    print_header("Ombrasel \u2014 AI Native Agent");
    if (!probe_online(agent)) {
        print_empty_line();
        return {};
    }
    print_ok(fmt::format("Agent online at {}", agent.url()));
    // A failed "status" request is skipped silently; each member is printed only when present with
    // the expected type.
    if (const auto status = agent.get("status")) {
        if (const auto sessions = reply::unsigned_member(*status, "sessions"))
            print_kv("Sessions", fmt::format("{}", *sessions));
        if (const auto model = reply::text_member(*status, "model")) print_kv("Model", *model);
        if (const auto uptime = reply::text_member(*status, "uptime")) print_kv("Uptime", *uptime);
    }
    print_empty_line();
    return {};
}

Status run_ask(const AgentRun& agent, const std::string& question) {
    print_header("Ombrasel");
    const auto reply = agent.chat(question);
    // On failure the error is printed and success is still returned, so a failed question does not
    // change the exit status.
    if (reply) {
        write_stdout("  \u25c9 " + terminal_text(*reply) + "\n");
    } else {
        print_error(fmt::format("Agent error: {}", reply.error().message()));
    }
    print_empty_line();
    return {};
}

Status run_config(const AgentRun& agent) {
    print_header("Agent Config");
    print_kv("URL", agent.config().agent.url);
    print_kv("Model", agent.config().agent.model);
    // Local settings are printed first; the agent's own config follows only when the request
    // succeeds, and a failure prints nothing.
    if (const auto reply = agent.get("config")) print_reply(*reply);
    print_empty_line();
    return {};
}

// Describes a read-only page: one GET of `path`, the reply printed under `header`, or `failure` as
// a warning.
struct JsonPage {
    std::string_view header;
    std::string_view path;
    std::string_view failure;  // warning, filled with the error
};

constexpr JsonPage k_memory_page{"Agent Memory", "memory", "Cannot fetch memory: {}"};
constexpr JsonPage k_tasks_page{"Agent Tasks", "tasks", "Tasks unavailable: {}"};
constexpr JsonPage k_fluxen_page{"Fluxen Agent (L3)", "fluxen/status", "Fluxen status unavailable: {}"};
constexpr JsonPage k_qelm_page{"QELM Integration (L3)", "qelm/status", "QELM status unavailable: {}"};
constexpr JsonPage k_ventrel_page{"Ventrel Bridge", "ventrel/status", "Ventrel status unavailable: {}"};

Status run_page(const AgentRun& agent, const JsonPage& page) {
    print_header(page.header);
    const auto reply = agent.get(page.path);
    if (reply) {
        print_reply(*reply);
    } else {
        // `failure` is only known at run time, hence fmt::runtime; each failure text has exactly
        // one placeholder, and a text with more placeholders than arguments would throw
        // fmt::format_error here.
        print_warn(fmt::format(fmt::runtime(page.failure), reply.error().message()));
    }
    print_empty_line();
    return {};
}

Status run_memory_flush(const AgentRun& agent) {
    // action_failure turns the reply into a failure, or nothing on success; the warning and blank
    // line are printed before the error status is returned, so the output is complete either way.
    std::optional<ActionFailure> failure = action_failure(agent.post_action("memory/flush", json::object()));
    if (failure) {
        print_warn(fmt::format("Flush failed: {}", failure->line));
    } else {
        print_ok("Session memory flushed");
    }
    print_empty_line();
    if (failure) return action_failed("agent memory flush", std::move(*failure));
    return {};
}

Status run_rag_index(const AgentRun& agent) {
    print_info("Rebuilding RAG knowledge base index...");
    const auto reply = agent.post_action("rag/index", json::object());
    std::optional<ActionFailure> failure = action_failure(reply);
    if (failure) {
        print_warn(fmt::format("Index failed: {}", failure->line));
    } else {
        print_ok("Index rebuilt");
    }
    // The reply body is printed whenever a reply arrived, including when the action itself
    // reported failure; a request that failed outright prints no body.
    if (reply) write_stdout_json("  ", *reply->value, -1);
    print_empty_line();
    if (failure) return action_failed("agent rag index", std::move(*failure));
    return {};
}

Status run_rag_query(const AgentRun& agent, const std::string& question) {
    print_header("RAG Query");
    const auto reply = agent.post("rag/query", json{{"query", question}});
    if (reply) {
        print_reply(*reply);
    } else {
        print_warn(fmt::format("RAG query failed: {}", reply.error().message()));
    }
    print_empty_line();
    return {};
}

Status run_chat(const AgentRun& agent) {
    // When the agent is not online no loop starts, and success is returned.
    if (!probe_online(agent)) return {};
    // The lambda captures `agent` by reference, which stays valid because run_chat_loop returns
    // before run_chat does.
    return run_chat_loop(k_chat_text, [&agent](std::string_view message) { return agent.chat(message); });
}

Status run_memory(const AgentRun& agent, const AgentMemoryCommand& command) {
    return std::visit(Overloaded{
                          [&](const agent_memory_command::Ls&) { return run_page(agent, k_memory_page); },
                          [&](const agent_memory_command::Flush&) { return run_memory_flush(agent); },
                      },
                      command);
}

Status run_rag(const AgentRun& agent, const AgentRagCommand& command) {
    return std::visit(Overloaded{
                          [&](const agent_rag_command::Index&) { return run_rag_index(agent); },
                          [&](const agent_rag_command::Query& q) { return run_rag_query(agent, q.question); },
                      },
                      command);
}

// Declares a required positional named "question"; the readers fetch it with require_text under
// the same name.
void add_question(CLI::App& app) { add_text_positional(app, "question", "", std::nullopt, Required::yes); }

}  // namespace

// Every word declared here needs a matching branch in agent_command_from_matches; a declared word
// without one reads as an invalid subcommand.
void add_agent_commands(CLI::App& agent) {
    add_leaf_command(agent, "start", "Start Ombrasel AI Native runtime");
    add_leaf_command(agent, "stop", "Stop the agent");
    add_leaf_command(agent, "restart", "Restart the agent");
    add_leaf_command(agent, "status", "Agent health + session info");
    add_leaf_command(agent, "chat", "Interactive REPL chat with Ombrasel");
    add_question(*add_leaf_command(agent, "ask", "Single question, print answer, exit"));
    add_leaf_command(agent, "logs", "Stream agent logs");
    add_leaf_command(agent, "config", "Agent config");
    CLI::App* memory = add_group_command(agent, "memory", "Memory management");
    add_leaf_command(*memory, "ls", "List memory entries");
    add_leaf_command(*memory, "flush", "Flush session memory");
    CLI::App* rag = add_group_command(agent, "rag", "RAG knowledge base");
    add_leaf_command(*rag, "index", "Rebuild the RAG index");
    add_question(*add_leaf_command(*rag, "query", "Direct RAG query (no LLM)"));
    add_leaf_command(agent, "tasks", "Active / queued tasks");
    add_leaf_command(agent, "fluxen", "Fluxen agent integration status");
    add_leaf_command(agent, "qelm", "QELM integration status");
    add_leaf_command(agent, "ventrel", "Ventrel bridge status");
}

ReadResult<AgentMemoryCommand> agent_memory_command_from_matches(const CLI::App& memory) {
    const CLI::App* sub = matched_subcommand(memory);
    if (sub == nullptr) return ReadError::missing_subcommand();
    const std::string& word = sub->get_name();
    if (word == "ls") return AgentMemoryCommand{agent_memory_command::Ls{}};
    if (word == "flush") return AgentMemoryCommand{agent_memory_command::Flush{}};
    return ReadError::invalid_subcommand(word);
}

ReadResult<AgentRagCommand> agent_rag_command_from_matches(const CLI::App& rag) {
    const CLI::App* sub = matched_subcommand(rag);
    if (sub == nullptr) return ReadError::missing_subcommand();
    const std::string& word = sub->get_name();
    if (word == "index") return AgentRagCommand{agent_rag_command::Index{}};
    // A missing question comes back from require_text as a read error and is returned unchanged.
    if (word == "query") {
        auto question = require_text(*sub, "question");
        if (!question) return question.error();
        return AgentRagCommand{agent_rag_command::Query{std::move(question).value()}};
    }
    return ReadError::invalid_subcommand(word);
}

ReadResult<AgentCommand> agent_command_from_matches(const CLI::App& agent) {
    const CLI::App* sub = matched_subcommand(agent);
    if (sub == nullptr) return ReadError::missing_subcommand();
    const std::string& word = sub->get_name();
    // Commands carrying data or a nested group are read first; since all words differ, the order
    // of the checks does not change the result.
    if (word == "ask") {
        auto question = require_text(*sub, "question");
        if (!question) return question.error();
        return AgentCommand{agent_command::Ask{std::move(question).value()}};
    }
    if (word == "memory") {
        auto memory = agent_memory_command_from_matches(*sub);
        if (!memory) return memory.error();
        return AgentCommand{agent_command::Memory{std::move(memory).value()}};
    }
    if (word == "rag") {
        auto rag = agent_rag_command_from_matches(*sub);
        if (!rag) return rag.error();
        return AgentCommand{agent_command::Rag{std::move(rag).value()}};
    }
    if (word == "start") return AgentCommand{agent_command::Start{}};
    if (word == "stop") return AgentCommand{agent_command::Stop{}};
    if (word == "restart") return AgentCommand{agent_command::Restart{}};
    if (word == "status") return AgentCommand{agent_command::Status{}};
    if (word == "chat") return AgentCommand{agent_command::Chat{}};
    if (word == "logs") return AgentCommand{agent_command::Logs{}};
    if (word == "config") return AgentCommand{agent_command::Config{}};
    if (word == "tasks") return AgentCommand{agent_command::Tasks{}};
    if (word == "fluxen") return AgentCommand{agent_command::Fluxen{}};
    if (word == "qelm") return AgentCommand{agent_command::Qelm{}};
    if (word == "ventrel") return AgentCommand{agent_command::Ventrel{}};
    return ReadError::invalid_subcommand(word);
}

Status run_agent(const Config& config, const AgentCommand& command, const AgentLimits& limits) {
    const AgentRun agent(config, limits);
    return std::visit(
        Overloaded{
            [&](const agent_command::Start&) { return run_start(); },
            [&](const agent_command::Stop&) -> Status {
                // Prints a notice, then hands the stop to the service controls under the "agent"
                // service word.
                print_info("Stopping agent via deploy layer...");
                return stop_service(config, k_service_word);
            },
            [&](const agent_command::Restart&) { return restart_service(config, k_service_word); },
            [&](const agent_command::Status&) { return run_status(agent); },
            [&](const agent_command::Chat&) { return run_chat(agent); },
            [&](const agent_command::Ask& c) { return run_ask(agent, c.question); },
            [&](const agent_command::Logs&) { return tail_service_logs(config, k_service_word); },
            [&](const agent_command::Config&) { return run_config(agent); },
            [&](const agent_command::Memory& c) { return run_memory(agent, c.command); },
            [&](const agent_command::Rag& c) { return run_rag(agent, c.command); },
            [&](const agent_command::Tasks&) { return run_page(agent, k_tasks_page); },
            [&](const agent_command::Fluxen&) { return run_page(agent, k_fluxen_page); },
            [&](const agent_command::Qelm&) { return run_page(agent, k_qelm_page); },
            [&](const agent_command::Ventrel&) { return run_page(agent, k_ventrel_page); },
        },
        command);
}

}  // namespace vorq

// The `agent` command group: the operator's gateway to the stack's AI agent service at
// `agent.url` — its health and session figures, an interactive chat and single questions, its
// memory and retrieval index, its tasks, the status of the three integrations it fronts, and the
// control of its container on the edge host. Grammar, readers and body.
//
// Failures: `stop`, `restart` and `logs` (the remote service control's error), the chat loop
// (standard input or output failing) and an action (`memory flush`, `rag index`) that failed (no
// reply, or a reply status outside 2xx: its report line, then the error) end with an error. An
// unreachable agent or a failed read is a printed line and the command succeeds. Text from the
// service is printed without control characters.
#pragma once

#include <chrono>
#include <string>
#include <variant>

#include "commands/gateway.hpp"
#include "config/config.hpp"
#include "grammar.hpp"
#include "rpc/agent_rpc.hpp"
#include "vorq/error.hpp"

namespace vorq {

namespace agent_memory_command {
struct Ls {
    bool operator==(const Ls&) const = default;
};
struct Flush {
    bool operator==(const Flush&) const = default;
};
}  // namespace agent_memory_command

using AgentMemoryCommand = std::variant<agent_memory_command::Ls, agent_memory_command::Flush>;

namespace agent_rag_command {
struct Index {
    bool operator==(const Index&) const = default;
};
struct Query {
    std::string question;
    bool operator==(const Query&) const = default;
};
}  // namespace agent_rag_command

using AgentRagCommand = std::variant<agent_rag_command::Index, agent_rag_command::Query>;

namespace agent_command {
struct Start {
    bool operator==(const Start&) const = default;
};
struct Stop {
    bool operator==(const Stop&) const = default;
};
struct Restart {
    bool operator==(const Restart&) const = default;
};
struct Status {
    bool operator==(const Status&) const = default;
};
struct Chat {
    bool operator==(const Chat&) const = default;
};
struct Ask {
    std::string question;
    bool operator==(const Ask&) const = default;
};
struct Logs {
    bool operator==(const Logs&) const = default;
};
struct Config {
    bool operator==(const Config&) const = default;
};
struct Memory {
    AgentMemoryCommand command;
    bool operator==(const Memory&) const = default;
};
struct Rag {
    AgentRagCommand command;
    bool operator==(const Rag&) const = default;
};
struct Tasks {
    bool operator==(const Tasks&) const = default;
};
struct Fluxen {
    bool operator==(const Fluxen&) const = default;
};
struct Qelm {
    bool operator==(const Qelm&) const = default;
};
struct Ventrel {
    bool operator==(const Ventrel&) const = default;
};
}  // namespace agent_command

using AgentCommand =
    std::variant<agent_command::Start, agent_command::Stop, agent_command::Restart, agent_command::Status,
                 agent_command::Chat, agent_command::Ask, agent_command::Logs, agent_command::Config,
                 agent_command::Memory, agent_command::Rag, agent_command::Tasks, agent_command::Fluxen,
                 agent_command::Qelm, agent_command::Ventrel>;

// Adds the fourteen subcommands of `agent`, with the nested `memory` and `rag` groups.
void add_agent_commands(CLI::App& agent);

// The parsed `agent` group (and its nested groups), or a reading error in the parser's form.
ReadResult<AgentCommand> agent_command_from_matches(const CLI::App& agent);
ReadResult<AgentMemoryCommand> agent_memory_command_from_matches(const CLI::App& memory);
ReadResult<AgentRagCommand> agent_rag_command_from_matches(const CLI::App& rag);

// Runs one `agent` subcommand against `agent.url`.
Status run_agent(const Config& config, const AgentCommand& command, const AgentLimits& limits = {});

}  // namespace vorq

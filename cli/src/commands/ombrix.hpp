// The `ombrix` command group: the operator's gateway to the stack's inference service — its health
// and running figures, an interactive chat and single questions, the local inference settings
// beside the service's runtime configuration, the model operations (start inference, evaluate,
// quantize, deploy), and the control of its container on the edge host. Grammar, reader and body.
//
// Failures: `start`, `stop`, `restart` and `logs` (the remote service control's error), the chat
// loop (standard input or output failing) and a model operation that failed (no reply, or a reply
// status outside 2xx: its report line, then the error) end with an error. An unreachable service
// or a failed read is a printed line and the command succeeds. Text from the service is printed
// without control characters.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "config/config.hpp"
#include "grammar.hpp"
#include "rpc/ombrix_rpc.hpp"
#include "vorq/error.hpp"

namespace vorq {

namespace ombrix_command {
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
struct Inference {
    std::optional<std::string> model;
    std::optional<std::string> backend;
    std::optional<std::string> device;
    bool operator==(const Inference&) const = default;
};
struct Evaluate {
    std::string dataset;
    std::optional<std::string> metrics;
    bool operator==(const Evaluate&) const = default;
};
struct Quantize {
    std::string model;
    std::string format;
    std::optional<std::string> output;
    bool operator==(const Quantize&) const = default;
};
struct Deploy {
    std::string model;
    std::string platform;
    bool operator==(const Deploy&) const = default;
};
}  // namespace ombrix_command

using OmbrixCommand =
    std::variant<ombrix_command::Start, ombrix_command::Stop, ombrix_command::Restart, ombrix_command::Status,
                 ombrix_command::Chat, ombrix_command::Ask, ombrix_command::Logs, ombrix_command::Config,
                 ombrix_command::Inference, ombrix_command::Evaluate, ombrix_command::Quantize,
                 ombrix_command::Deploy>;

// Port of the inference service when the settings have no `ombrix` section.
inline constexpr std::uint16_t k_default_ombrix_port = 8002;

// Time limits of the inference client's calls: reads (GET), writes (POST, chat turns included) and
// the health probe.
struct OmbrixLimits {
    std::chrono::milliseconds read = ombrix_rpc::k_read_timeout;
    std::chrono::milliseconds write = ombrix_rpc::k_write_timeout;
    std::chrono::milliseconds health = ombrix_rpc::k_health_timeout;
};

// Adds the twelve subcommands of `ombrix` with their options.
void add_ombrix_commands(CLI::App& ombrix);

// The parsed `ombrix` group, or a reading error in the parser's form.
ReadResult<OmbrixCommand> ombrix_command_from_matches(const CLI::App& ombrix);

// "http://{node.rpc_host}:{port}", the port of the `ombrix` section or 8002 without one; the host
// as stored.
std::string ombrix_base_url(const Config& config);

// Runs one `ombrix` subcommand against ombrix_base_url.
Status run_ombrix(const Config& config, const OmbrixCommand& command, const OmbrixLimits& limits = {});

}  // namespace vorq

// The `qelm` command group: the compute marketplace, reached through the agent service under the
// path prefix "qelm/" of `agent.url`. Health and scheduler status, a job submission, one job, the
// listings of jobs, workers, the leaderboard and the scheduler queue, and a model's price.
//
// A failed read or a service that does not answer is one report line and the command succeeds; a
// reply with any status whose body is JSON is shown as a reply. A submission is confirmed only by
// a 2xx status; a failed one (no reply, or another status) is its report line and then an error. Typed ids and model names are percent-encoded into the request.
#pragma once

#include <string>
#include <variant>

#include "commands/gateway.hpp"
#include "config/config.hpp"
#include "grammar.hpp"
#include "vorq/error.hpp"

namespace vorq {

namespace qelm_command {
struct Status {};
// g++ 12 at -O2/-O3 takes the copy of `max_price` in the implicit move of this record, inlined into
// the moves of the variants that carry it, for a read of an uninitialised value: a known false
// positive of its variant moves (the member always has a value). Silenced for this record only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
struct Submit {
    std::string model;
    std::string input;
    double max_price = 1.0;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
struct Job {
    std::string id;
};
struct Jobs {};
struct Workers {};
struct Leaderboard {};
struct Schedule {};
struct Price {
    std::string model;
};
}  // namespace qelm_command

using QelmCommand =
    std::variant<qelm_command::Status, qelm_command::Submit, qelm_command::Job, qelm_command::Jobs,
                 qelm_command::Workers, qelm_command::Leaderboard, qelm_command::Schedule, qelm_command::Price>;

// Adds the eight subcommands of `qelm` with their arguments.
void add_qelm_commands(CLI::App& qelm);

// The parsed `qelm` group, or a reading error in the parser's form.
ReadResult<QelmCommand> qelm_command_from_matches(const CLI::App& qelm);

// Runs one `qelm` subcommand against the agent service at `agent.url`; `limits` bound its calls.
// Fails only when a submission failed; every other failure of the service is a report line.
Status run_qelm(const Config& config, const QelmCommand& command, const AgentLimits& limits = {});

}  // namespace vorq

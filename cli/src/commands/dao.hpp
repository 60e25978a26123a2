// The `dao` command group: the operator's window on the L2 governance service under
// "http://{node.rpc_host}:{dao.port}/api/dao" (its health probe included) — a health probe with a
// governance summary, the active proposals, one proposal, the treasury and the parameters — and
// `vote`, a dry run that prints what would be sent and makes no request at all.
//
// Every subcommand succeeds: a service that cannot be reached or answers something that is not
// JSON becomes one warning line (for `status`, the unreachable lines, or nothing for the summary
// read). A reply of any HTTP status is shown like any other. Text from the service is printed
// without control characters; a typed proposal ID travels as one percent-encoded path segment.
#pragma once

#include <string>
#include <variant>

#include "commands/gateway.hpp"
#include "config/config.hpp"
#include "grammar.hpp"
#include "vorq/error.hpp"

namespace vorq {

namespace dao_command {
struct Status {};
struct Proposals {};
struct Proposal {
    std::string id;
};
struct Vote {
    std::string proposal_id;
    std::string vote;  // any text, shown as typed
};
struct Treasury {};
struct Params {};
}  // namespace dao_command

using DaoCommand = std::variant<dao_command::Status, dao_command::Proposals, dao_command::Proposal, dao_command::Vote,
                                dao_command::Treasury, dao_command::Params>;

// Adds status, proposals, proposal ID, vote (--proposal-id, --vote), treasury and params to `dao`.
void add_dao_commands(CLI::App& dao);

// The parsed `dao` group, or a reading error in the parser's form.
ReadResult<DaoCommand> dao_command_from_matches(const CLI::App& dao);

// The DAO service's base address: "http://{node.rpc_host}:{dao.port}/api/dao".
std::string dao_base(const vorq::Config& config);

// Runs one `dao` subcommand; always succeeds. `limits` bounds the probe and the reads.
Status run_dao(const vorq::Config& config, const DaoCommand& command, const AgentLimits& limits = {});

}  // namespace vorq

// The `deploy` command group: the operator's deployment tasks. `server` and `website` run a local
// deployment script of the stack's source tree (searched from the working directory upward) with
// `bash`; `update`, `prune` and `status` run one fixed command line on a stack host over `ssh`;
// `ssh` opens an interactive session there. Each prints one announcement line, then hands the
// terminal to the external program and waits for it. Typed host and target words reach `ssh` only
// as its destination; the remote command lines are fixed texts.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "config/config.hpp"
#include "grammar.hpp"
#include "vorq/error.hpp"

namespace vorq {

inline constexpr std::string_view k_server_deploy_script = "scripts/deploy-v3-mainnet.sh";
inline constexpr std::string_view k_website_deploy_script = "APP&WEB/website-v2.9/scripts/deploy.sh";

namespace deploy_command {
struct Server {
    std::optional<std::string> host;
    std::string target;
};
struct Website {};
struct Update {
    std::string target;
};
struct Prune {
    std::string target;
};
struct Ssh {
    std::string target;
};
struct Status {
    std::string target;
};
}  // namespace deploy_command

using DeployCommand = std::variant<deploy_command::Server, deploy_command::Website, deploy_command::Update,
                                   deploy_command::Prune, deploy_command::Ssh, deploy_command::Status>;

// Adds server, website, update, prune, ssh and status to the `deploy` command.
void add_deploy_commands(CLI::App& deploy);

// The parsed `deploy` group, or a reading error in the parser's form.
ReadResult<DeployCommand> deploy_command_from_matches(const CLI::App& deploy);

// Runs one `deploy` subcommand. Errors: the script not found, a user or host that would read as an
// `ssh` option, `bash` or `ssh` that cannot be started, or that ends with a failure status (for
// the interactive session only ssh's own failure counts: the remote shell's last status is the
// operator's business).
Status run_deploy(const Config& config, const DeployCommand& command);

}  // namespace vorq

// The `mine` command group: start the external miner program in the foreground, benchmark it, stop
// it, report whether it runs, and drive its DCR worker. The grammar only shapes and types the
// input; words and addresses are checked when the command runs. A miner or pkill that cannot be
// started or ends with a failure status fails the command (exit code 1); a miner stopped by the
// operator with Ctrl+C does not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "config/config.hpp"
#include "grammar.hpp"
#include "vorq/error.hpp"

namespace vorq {

namespace dcr_command {
struct Start {};
struct Stop {};
struct Status {};
}  // namespace dcr_command

using DcrCommand = std::variant<dcr_command::Start, dcr_command::Stop, dcr_command::Status>;

namespace mine_command {
struct Start {
    std::optional<std::string> pool;
    std::optional<std::string> wallet;
    std::optional<std::string> threads;
    std::optional<std::string> backend;
    std::optional<std::string> profile;
};
struct Stop {};
struct Bench {
    bool gpu = false;
    bool osmir = false;
    std::optional<std::string> backend;
    std::optional<std::uint64_t> work_size;
    std::uint64_t secs = 5;
};
struct Status {};
struct Dcr {
    DcrCommand command;
};
}  // namespace mine_command

using MineCommand = std::variant<mine_command::Start, mine_command::Stop, mine_command::Bench, mine_command::Status,
                                 mine_command::Dcr>;

// Adds start, stop, bench, status and the group dcr (start, stop, status) to `mine`.
void add_mine_commands(CLI::App& mine);

// The parsed `mine` command; the parser's reading errors otherwise.
ReadResult<MineCommand> mine_command_from_matches(const CLI::App& mine);
ReadResult<DcrCommand> dcr_command_from_matches(const CLI::App& dcr);

// Runs one `mine` command. Errors: the settings checks of the miner control, the not-found
// message, the reason a program could not be started, "vorq-miner failed (exit status N)" and the
// like, "Choose either --gpu or --osmir, not both." and the benchmark's backend messages.
Status run_mine(const Config& config, const MineCommand& command);

}  // namespace vorq

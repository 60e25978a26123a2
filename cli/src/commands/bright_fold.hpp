// The `bright-fold` command group: the L5 Bright Fold humanitarian layer's daemon at the fixed
// address 127.0.0.1:8095 — its health, its grants, its projects and its fund (see layer_fund.hpp
// for the replies and the failures).
#pragma once

#include <chrono>
#include <string_view>

#include "commands/layer_fund.hpp"
#include "grammar.hpp"
#include "vorq/error.hpp"

namespace vorq {

enum class BrightFoldCommand { status, grants, projects, balance };

// The daemon's address; no setting, option or environment variable changes it.
inline constexpr std::string_view k_bright_fold_base = "http://127.0.0.1:8095";

// Adds status, grants, projects and balance to `bright_fold`.
void add_bright_fold_commands(CLI::App& bright_fold);

// The parsed `bright-fold` group, or a reading error in the parser's form.
ReadResult<BrightFoldCommand> bright_fold_command_from_matches(const CLI::App& bright_fold);

// Runs one subcommand. The command line always reaches the fixed daemon; `base` and `timeout` let
// in-process tests point it at a fake and shorten the limit.
Status run_bright_fold(BrightFoldCommand command, std::string_view base = k_bright_fold_base,
                       std::chrono::milliseconds timeout = k_layer_fund_timeout);

}  // namespace vorq

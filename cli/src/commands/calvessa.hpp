// The `calvessa` command group: the L6 Calvessa space layer's daemon at the fixed address
// 127.0.0.1:8096 — its health, its missions, its research proposals and its fund (see
// layer_fund.hpp for the replies and the failures).
#pragma once

#include <chrono>
#include <string_view>

#include "commands/layer_fund.hpp"
#include "grammar.hpp"
#include "vorq/error.hpp"

namespace vorq {

enum class CalvessaCommand { status, missions, proposals, balance };

// The daemon's address; no setting, option or environment variable changes it.
inline constexpr std::string_view k_calvessa_base = "http://127.0.0.1:8096";

// Adds status, missions, proposals and balance to `calvessa`.
void add_calvessa_commands(CLI::App& calvessa);

// The parsed `calvessa` group, or a reading error in the parser's form.
ReadResult<CalvessaCommand> calvessa_command_from_matches(const CLI::App& calvessa);

// Runs one subcommand. The command line always reaches the fixed daemon; `base` and `timeout` let
// in-process tests point it at a fake and shorten the limit.
Status run_calvessa(CalvessaCommand command, std::string_view base = k_calvessa_base,
                    std::chrono::milliseconds timeout = k_layer_fund_timeout);

}  // namespace vorq

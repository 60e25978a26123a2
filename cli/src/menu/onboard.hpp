// The onboarding wizard behind `onboard` and `config init`: five steps (topology with a probe of
// both nodes, mining wallet, mining backend, agent address with a health probe, saving) that build
// a configuration from the built-in defaults and save it whole with save_config, to the default
// settings file whatever --config names. Settings it does not ask about return to their defaults.
//
// Prompts use the plain theme and cannot be cancelled. A prompt failure, a wallet that cannot be
// written or a failed save ends the wizard with that error (the settings file is then not
// written); failed probes only print a warning. A generated wallet is written before the settings
// and stays when a later step fails. Passwords are never shown and are wiped after use; once the
// wizard starts making a wallet, the process stays out of core dumps.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "terminal/prompt.hpp"
#include "vorq/error.hpp"
#include "vorq/json_read.hpp"

namespace vorq {

struct OnboardProbes {
    // getChainInfo on a node: its result, or the error whose message is shown.
    std::function<Result<JsonValue>(std::string_view host, std::uint16_t port)> chain_info;
    // Whether the agent service at `url` answers its health check.
    std::function<bool(std::string_view url)> agent_healthy;
    // PBKDF2 rounds of an encrypted wallet.
    std::uint32_t pbkdf2_iterations;
};

// The probes over the node client and the agent client, with their own time limits.
OnboardProbes default_onboard_probes();

Status run_onboard(Prompter& prompter, const OnboardProbes& probes);
// The wizard at the operator's terminal (plain theme) with the default probes.
Status run_onboard();

}  // namespace vorq

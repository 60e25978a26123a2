/*
 * Runs the first-run setup wizard: a welcome box, then five steps in fixed order (topology, mining
 * wallet, backend, agent, save), each editing one Config that starts from defaults. The Config is
 * written to disk only in the last step. An error from any prompt or step ends the walk at once,
 * so nothing is saved. Node and agent checks, and the wallet key-derivation iteration count, come
 * in through OnboardProbes; a failed check only prints a warning and never stops the wizard.
 */
#include "menu/onboard.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "grammar.hpp"
#include "output.hpp"
#include "platform.hpp"
#include "rpc/agent_rpc.hpp"
#include "terminal/prompt.hpp"
#include "terminal_text.hpp"
#include "vorq/node.hpp"
#include "vorq/node_methods.hpp"
#include "wallet/wallet_writer.hpp"

namespace vorq {

namespace {

// Inner width of the welcome box in terminal columns; box_line centres each text line within it.
constexpr std::size_t k_box_width = 46;
constexpr std::string_view k_no_wallet = "No wallet \u2014 set later with: vorq config set miner.wallet <addr>";

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Centres by display width, not bytes, because the dash and box characters are multi-byte.
// Example: width 22 gives left (46-22)/2 = 12 and right 12; width 21 gives left 12 and right 13,
// so an odd remainder goes right. Text at or over 46 columns gets no padding, which pushes the
// right border out.
std::string box_line(std::string_view text) {
    const std::size_t width = display_width(text);
    const std::size_t left = width < k_box_width ? (k_box_width - width) / 2 : 0;
    const std::size_t right = width < k_box_width ? k_box_width - width - left : 0;
    return "  \u2551" + std::string(left, ' ') + std::string(text) + std::string(right, ' ') + "\u2551\n";
}

void print_welcome_box() {
    // The top border, then the two centred lines, then the bottom border, all in one string
    // written at once.
    std::string box = "  \u2554" + repeat("\u2550", k_box_width) + "\u2557\n";
    box += box_line("Welcome to VORQ \u2014 Built for miners");
    box += box_line("Proof of work, for all");
    box += "  \u255a" + repeat("\u2550", k_box_width) + "\u255d\n";
    write_stdout(box);
    write_stdout("\n");
}

// A port answer: an unsigned 16-bit decimal number as typed ("+" allowed), else `fallback`.
std::uint16_t port_answer(std::string_view text, std::uint16_t fallback) {
    // Any answer parse_unsigned rejects yields `fallback`, whatever the field held before. That
    // includes empty text, non-digits, or a value above 65535 such as "70000".
    const auto value = parse_unsigned(text, UINT16_MAX);
    return value ? static_cast<std::uint16_t>(*value) : fallback;
}

std::string host_port(std::string_view host, std::uint16_t port) { return fmt::format("{}:{}", host, port); }

// The list cannot be cancelled and starts on the first item, so the result is always an index into
// `items`; a prompt error is passed up unchanged.
Result<std::size_t> choose(Prompter& prompter, std::string_view title, const std::vector<std::string>& items) {
    auto choice = prompter.select(title, items, SelectCancel::refused, SelectStart::first_item);
    if (!choice) return std::move(choice).error();
    if (!*choice) return Error("no choice made");  // cannot happen: the list cannot be cancelled
    return **choice;
}

Result<std::string> ask(Prompter& prompter, std::string_view prompt, std::string_view default_value) {
    return prompter.text(prompt, default_value, EmptyAnswer::accepted);
}

// Prints the chain height on success, or the error message run through terminal_text, on the same
// line as "connecting...". It never returns a failure.
void probe_node(std::string_view label, const TopologyHostConfig& host, const OnboardProbes& probes) {
    write_stdout(fmt::format("    {} connecting... ", label));
    const auto reply = probes.chain_info(host.rpc_host, host.rpc_port);
    if (reply) {
        write_stdout(fmt::format("\u2713 height {}\n", read_chain_summary(*reply).chain_height));
    } else {
        write_stdout(fmt::format("\u26a0 {}\n", terminal_text(reply.error().message())));
    }
}

Status step_topology(Prompter& prompter, Config& config, const OnboardProbes& probes) {
    write_stdout("  Step 1/5  Core+Edge Topology\n");
    auto preset = choose(prompter, "    Topology preset", {"Standard (Core local + Edge VPS)", "Custom"});
    if (!preset) return std::move(preset).error();
    TopologyHostConfig& core = config.topology.core;
    TopologyHostConfig& edge = config.topology.edge;
    // The standard preset changes nothing; it only prints the defaults already in Config.
    if (*preset == 0) {
        print_ok("Using standard topology:");
        print_kv("      Core RPC", host_port(core.rpc_host, core.rpc_port));
        print_kv("      Edge RPC", host_port(edge.rpc_host, edge.rpc_port));
        print_kv("      Edge Pool", host_port(edge.pool_host, edge.pool_port));
    } else {
        struct Question {
            std::string_view prompt;
            std::string value;
        };
        // Each question is prefilled with the current value, and ports are shown as decimal text
        // so they can be edited like hosts.
        std::vector<Question> questions = {
            {"    Core RPC host", core.rpc_host},         {"    Core RPC port", std::to_string(core.rpc_port)},
            {"    Edge RPC host", edge.rpc_host},         {"    Edge RPC port", std::to_string(edge.rpc_port)},
            {"    Edge pool host", edge.pool_host},       {"    Edge pool port", std::to_string(edge.pool_port)},
        };
        for (Question& q : questions) {
            auto value = ask(prompter, q.prompt, q.value);
            if (!value) return std::move(value).error();
            q.value = std::move(*value);
        }
        core.rpc_host = questions[0].value;
        // An unparsable port falls back to 8443 for RPC and 8444 for the pool, not to the value
        // shown as the default.
        core.rpc_port = port_answer(questions[1].value, 8443);
        edge.rpc_host = questions[2].value;
        edge.rpc_port = port_answer(questions[3].value, 8443);
        edge.pool_host = questions[4].value;
        edge.pool_port = port_answer(questions[5].value, 8444);
        // The node and pool sections follow the custom topology only in this branch; with the
        // standard preset they keep their own defaults.
        config.node.rpc_host = core.rpc_host;
        config.node.rpc_port = core.rpc_port;
        config.pool.host = edge.pool_host;
        config.pool.port = edge.pool_port;
    }
    // Both hosts are probed after either branch, using the topology values as they now stand.
    probe_node("Core", core, probes);
    probe_node("Edge", edge, probes);
    return {};
}

Status generate_wallet(Prompter& prompter, Config& config, const OnboardProbes& probes) {
    // From here the wizard holds a password and a new key: it stays out of core dumps.
    forbid_core_dumps();
    auto path = ask(prompter, "    Wallet file path", k_default_wallet_file);
    if (!path) return std::move(path).error();
    const std::filesystem::path target(*path);

    std::error_code ec;
    bool overwrite = false;
    // symlink_status makes a dangling symlink count as existing. A status error is kept in `ec`
    // and not raised, so the path is then treated as absent.
    if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
        auto answer = prompter.confirm(fmt::format("    {} exists. Overwrite?", *path), false);
        if (!answer) return std::move(answer).error();
        overwrite = *answer;
    }
    auto encrypt = prompter.confirm("    Encrypt wallet file with a password?", true);
    if (!encrypt) return std::move(encrypt).error();
    std::optional<SecretString> password;
    if (*encrypt) {
        auto typed = prompter.password("    Wallet password", "    Confirm wallet password", "Passwords do not match");
        if (!typed) return std::move(typed).error();
        password = std::move(*typed);
    }

    // Declining the overwrite passes `refuse` to the writer, so an existing file is never replaced
    // without a yes.
    auto wallet = onboarding_wallet_write(target, overwrite ? WalletOverwrite::replace : WalletOverwrite::refuse,
                                          password, probes.pbkdf2_iterations);
    // The password is dropped right after the write and before the error check, so it is held no
    // longer on either path.
    password.reset();
    if (!wallet) return std::move(wallet).error();

    config.miner.wallet = wallet->address;
    print_ok(fmt::format("Wallet generated at {}", *path));
    print_ok(fmt::format("Mining wallet set to {}", wallet->address));
    // The message follows the writer's report of encryption, not the operator's earlier answer.
    if (wallet->encryption) {
        print_ok("Wallet secrets were encrypted in the wallet file.");
    } else {
        print_warn("Wallet file contains plaintext secrets; move it somewhere safe.");
    }
    return {};
}

Status step_wallet(Prompter& prompter, Config& config, const OnboardProbes& probes) {
    write_stdout("\n");
    write_stdout("  Step 2/5  Mining wallet\n");
    auto setup =
        choose(prompter, "    Wallet setup", {"Use existing address", "Generate new mnemonic wallet", "Skip for now"});
    if (!setup) return std::move(setup).error();
    // Index 0 asks for an address with no default; an empty answer leaves miner.wallet unset and
    // prints the hint for setting it later.
    if (*setup == 0) {
        auto address = prompter.text("    Wallet address", std::nullopt, EmptyAnswer::accepted);
        if (!address) return std::move(address).error();
        if (address->empty()) {
            print_warn(k_no_wallet);
        } else {
            config.miner.wallet = std::move(*address);
            print_ok("Wallet set");
        }
        return {};
    }
    if (*setup == 1) return generate_wallet(prompter, config, probes);
    print_warn(k_no_wallet);
    return {};
}

Status step_backend(Prompter& prompter, Config& config) {
    write_stdout("\n");
    write_stdout("  Step 3/5  Mining backend\n");
    // Indexed by the chosen item, in the same order as the labels: "gpu (Metal)" is index 2 and is
    // stored as "metal".
    static constexpr std::string_view k_words[] = {"auto", "cpu", "metal", "opencl"};
    auto backend = choose(prompter, "    Backend", {"auto", "cpu", "gpu (Metal)", "gpu (OpenCL)"});
    if (!backend) return std::move(backend).error();
    config.miner.backend = std::string(k_words[*backend]);
    print_ok(fmt::format("Backend: {}", config.miner.backend));
    return {};
}

Status step_agent(Prompter& prompter, Config& config, const OnboardProbes& probes) {
    write_stdout("\n");
    write_stdout("  Step 4/5  Ombrasel AI Agent\n");
    // The typed URL is stored even when the health check then fails; unreachable only warns.
    auto url = ask(prompter, "    Agent URL", config.agent.url);
    if (!url) return std::move(url).error();
    config.agent.url = std::move(*url);
    write_stdout("    Connecting... ");
    if (probes.agent_healthy(config.agent.url)) {
        write_stdout("\u2713 Ombrasel online\n");
    } else {
        write_stdout("\u26a0 Agent unreachable (start later with: vorq agent start)\n");
    }
    return {};
}

Status step_save(const Config& config) {
    write_stdout("\n");
    write_stdout("  Step 5/5  Save Configuration\n");
    const TopologyConfig& topology = config.topology;
    // The summary reads the topology section, which in the custom case matches the node and pool
    // sections copied from it.
    print_info(fmt::format("Core RPC: {}", host_port(topology.core.rpc_host, topology.core.rpc_port)));
    print_info(fmt::format("Edge RPC: {}", host_port(topology.edge.rpc_host, topology.edge.rpc_port)));
    print_info(fmt::format("Edge Pool: {}", host_port(topology.edge.pool_host, topology.edge.pool_port)));
    print_info(fmt::format("Mining wallet: {}", config.miner.wallet.empty() ? "(not set)" : config.miner.wallet));
    write_stdout("\n");
    // A failed save returns before the path is looked up, so the success message appears only
    // after a completed write.
    if (Status saved = save_config(config); !saved) return saved;
    auto path = config_path();
    if (!path) return std::move(path).error();
    print_ok(fmt::format("Config saved to {}", *path));
    write_stdout("\n");
    write_stdout("  Run 'vorq topology status' to verify core+edge health.\n");
    write_stdout("  Run 'vorq topology e2e' to run end-to-end checks.\n");
    write_stdout("  Run 'vorq mine start' to start mining (defaults to edge pool).\n");
    write_stdout("  Run 'vorq agent chat' to talk to Ombrasel.\n");
    write_stdout("\n");
    return {};
}

}  // namespace

OnboardProbes default_onboard_probes() {
    return OnboardProbes{
        [](std::string_view host, std::uint16_t port) {
            return node_rpc_call(host, port, node_method::get_chain_info, empty_params());
        },
        [](std::string_view url) {
            // A failed health call counts as unhealthy, the same as a reply of false.
            const auto healthy = agent_rpc::health(url);
            return healthy.ok() && *healthy;
        },
        k_wallet_pbkdf2_iterations,
    };
}

Status run_onboard(Prompter& prompter, const OnboardProbes& probes) {
    print_splash();
    print_welcome_box();
    Config config = Config::defaults();
    // Steps run in this fixed order because each later step edits the same Config, and only the
    // last step saves it.
    if (Status s = step_topology(prompter, config, probes); !s) return s;
    if (Status s = step_wallet(prompter, config, probes); !s) return s;
    if (Status s = step_backend(prompter, config); !s) return s;
    if (Status s = step_agent(prompter, config, probes); !s) return s;
    return step_save(config);
}

Status run_onboard() {
    // The no-argument entry uses a plain-themed terminal prompter and the real network probes.
    TerminalPrompter prompter(PromptTheme::plain);
    return run_onboard(prompter, default_onboard_probes());
}

}  // namespace vorq

/*
 * Runs `doctor`, a readiness report over the configuration, local tools, the Docker stack,
 * deployment over ssh, the core and edge endpoints, the VPN addresses and the agent service.
 * run_doctor starts each slow probe as a std::async task before printing anything. It then prints
 * the sections in a fixed order and waits on each future at the line that shows it, so the probes
 * overlap while the output stays ordered. Some checks count as hard failures in one running total,
 * and a nonzero total makes the command fail after the report. If config_path fails, no probe
 * starts and the report stops after the Config section with that error.
 */
#include "commands/doctor.hpp"

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "commands/deploy.hpp"
#include "config/config_text.hpp"
#include "miner_control.hpp"
#include "ops/local_compose.hpp"
#include "ops/report_lines.hpp"
#include "ops/service_control.hpp"
#include "output.hpp"
#include "probes.hpp"
#include "terminal_text.hpp"
#include "vorq/node_methods.hpp"
#include "vorq/node_protocol.hpp"
#include "vorq/text.hpp"

namespace vorq {
namespace {

namespace fs = std::filesystem;

// Only shown in the warning when no local miner binary is found; it is never run.
constexpr std::string_view k_miner_build_command = "cd V3 && cargo build --release -p vorq-miner";
// Searched from the working directory and each ancestor for the Deploy Readiness line.
constexpr std::string_view k_compose_relative = "docker/docker-compose.v3-mainnet.yml";
// The chain tip hash is cut to this many characters before the "..." in the RPC lines.
constexpr std::size_t k_tip_chars = 12;

// Remote check: docker and its compose plugin answer, and the stack's compose file is in place.
std::string remote_compose_command() {
    // sh -lc runs the check in a login shell. The && chain fails at the first missing piece: the
    // docker binary, then the compose plugin, then the compose file under the remote stack
    // directory.
    return fmt::format(
        "sh -lc 'command -v docker >/dev/null && docker compose version >/dev/null 2>&1 && test -f {}/{}'",
        k_remote_stack_dir, k_remote_compose_file);
}

template <class Function>
auto in_background(Function function) {
    // std::launch::async starts each task on its own thread at once rather than on the first
    // get(). The future returned this way waits for the task when it is destroyed.
    return std::async(std::launch::async, std::move(function));
}

// Lines and hard failures of one part of the report.
struct Counted {
    ReportLines lines;
    std::uint64_t failures = 0;
};

bool path_exists(const fs::path& path) {
    // The error_code overload does not throw, so a path that cannot be checked counts as absent.
    std::error_code error;
    return fs::exists(path, error);
}

// The first existing `relative` joined to the working directory or one of its ancestors.
std::optional<std::string> find_in_ancestors(std::string_view relative) {
    // Walks from the working directory up to the root and checks the root too. For example, from
    // /a/b it tries /a/b/X, /a/X and /X, then stops once dir has no relative part left. A failed
    // current_path gives nullopt.
    std::error_code error;
    fs::path dir = fs::current_path(error);
    if (error) return std::nullopt;
    while (true) {
        const fs::path candidate = dir / std::string(relative);
        if (path_exists(candidate)) return candidate.string();
        if (!dir.has_relative_path()) return std::nullopt;
        dir = dir.parent_path();
    }
}

// ---- the checks that run beside the report -----------------------------------------------------

Counted docker_section() {
    Counted section;
    // A missing docker prints as a warning but counts as a hard failure, and the rest of the
    // section is skipped.
    if (!command_in_path("docker")) {
        section.lines.warn("Docker          not found in PATH. Install Docker Desktop or docker CLI.");
        ++section.failures;
        return section;
    }
    // docker --version is captured, not echoed. A start failure or failing status only warns and
    // is not counted.
    const auto version = run_child_captured(ChildCommand{"docker", {"--version"}, {}});
    if (!version || !version->status.success()) {
        section.lines.warn("Docker found in PATH but version check failed");
    } else {
        // The output is decoded leniently and trimmed, so its trailing newline does not end up
        // inside the line.
        section.lines.ok(fmt::format("Docker          {}", trim_white_space(decode_utf8_lossy(version->out))));
    }
    // Only the lines of compose_doctor are taken; nothing from it is added to this section's
    // failures.
    section.lines.append(compose_doctor().lines);
    return section;
}

// Results of the ssh part of Deploy Readiness. auth and compose stay empty when their probes were
// skipped, and the report then prints no line for them.
struct SshChecks {
    bool client = false;
    std::optional<Result<SshProbeOutcome>> auth;
    std::optional<Result<SshProbeOutcome>> compose;
};

SshChecks ssh_checks(std::string host, std::string key_path, std::string user, bool key_exists) {
    SshChecks checks;
    checks.client = command_in_path("ssh");
    // Without the client or the key file, neither probe runs.
    if (!checks.client || !key_exists) return checks;
    // One after the other: the first contact records the host key that the second then finds.
    checks.auth = ssh_probe(host, key_path, user, "true");
    checks.compose = ssh_probe(host, key_path, user, remote_compose_command());
    return checks;
}

// ---- the sections ------------------------------------------------------------------------------

void config_section(const Config& config, std::uint64_t& failures) {
    print_header("Config");
    const ValidationReport report = validate_config(config);
    for (const std::string& warning : report.warnings) print_warn(warning);
    for (const std::string& error : report.errors) print_error(error);
    // Each validation error is a hard failure; warnings never count.
    failures += report.errors.size();
    if (report.errors.empty()) print_ok("Config schema and value checks passed");
}

void local_runtime_section(const std::string& settings_path) {
    // A missing settings file only warns, since the built-in defaults apply.
    if (path_exists(settings_path)) {
        print_ok(fmt::format("Config file    {}", settings_path));
    } else {
        print_warn(fmt::format("Config file    missing at {}; using built-in defaults", settings_path));
    }
    if (const auto miner = find_miner_in_build_dirs()) {
        print_ok(fmt::format("Miner binary  {}", miner->string()));
    } else {
        print_warn(fmt::format("Miner binary  vorq-miner not found locally; build with `{}`", k_miner_build_command));
    }
}

void threads_line(const MinerConfig& miner, std::uint64_t& failures) {
    const std::string threads(trim_white_space(miner.threads));
    // Compared after trimming, so " 8 " and "8" read the same.
    if (word_form(threads) == "auto") {
        print_ok("Miner threads  auto");
        return;
    }
    std::uint64_t value = 0;
    // Any text parse_unsigned_decimal rejects is a hard failure, and so is zero. For example, "8"
    // prints "Miner threads  8", while "0" gives the greater-than-0 error.
    if (parse_unsigned_decimal(threads, UINT64_MAX, value) != ParseUnsignedError::none) {
        print_error(
            fmt::format("Miner threads  has unsupported value '{}'; use a positive integer or `auto`", threads));
        ++failures;
    } else if (value == 0) {
        print_error("Miner threads  must be greater than 0 or `auto`");
        ++failures;
    } else {
        print_ok(fmt::format("Miner threads  {}", value));
    }
}

// Which runtime program the backend needs, if any.
std::optional<std::string_view> backend_probe_program(std::string_view backend_word) {
    // Only these backends get a background probe, and it merely looks the program up in PATH
    // without running it.
    if (backend_word == "opencl" || backend_word == "ocl") return "clinfo";
    if (backend_word == "cuda") return "nvidia-smi";
    return std::nullopt;
}

// runtime_found is dereferenced only for opencl, ocl and cuda, the words backend_probe_program
// maps to a program. It is therefore set whenever the report gets this far with those backends.
void backend_line(const MinerConfig& miner, std::future<bool>* runtime_found) {
    const std::string trimmed(trim_white_space(miner.backend));
    const std::string word = word_form(miner.backend);
    constexpr std::string_view label = "Miner backend  ";
    // Matching uses word_form, while the ok line shows the trimmed text as configured.
    if (word == "auto" || word == "cpu") {
        print_ok(fmt::format("{}{}", label, trimmed));
    } else if (word == "gpu") {
        print_warn(fmt::format("{}generic gpu selected; runtime support depends on the actual miner host", label));
    } else if (word == "metal") {
        print_warn(fmt::format("{}metal is configured but this host is not macOS", label));
    } else if (word == "opencl" || word == "ocl") {
        if (runtime_found->get()) {
            print_ok(fmt::format("{}opencl runtime probe passed", label));
        } else {
            print_warn(fmt::format(
                "{}opencl selected but `clinfo` was not found; verify OpenCL runtime on the miner host", label));
        }
    } else if (word == "cuda") {
        if (runtime_found->get()) {
            print_ok(fmt::format("{}cuda runtime probe passed via nvidia-smi", label));
        } else {
            print_warn(fmt::format(
                "{}cuda selected but `nvidia-smi` was not found; verify NVIDIA runtime on the miner host", label));
        }
    } else {
        print_warn(fmt::format("{}unsupported backend '{}' in runtime probe", label, word));
    }
}

// "{label}{host}:{port} reachable" as an ok line, or the probe's failure as a warning or error line.
void probe_line(std::string_view label, std::string_view host, std::uint16_t port, const Status& probe,
                bool hard, std::uint64_t& failures) {
    if (probe) {
        print_ok(fmt::format("{}{}:{} reachable", label, host, port));
        return;
    }
    const std::string line = fmt::format("{}{}:{} \u2014 {}", label, host, port, probe.error().message());
    // hard decides whether an unreachable port counts. In run_doctor only the SSH port probe
    // passes true.
    if (hard) {
        print_error(line);
        ++failures;
    } else {
        print_warn(line);
    }
}

void rpc_line(std::string_view label, const TopologyHostConfig& host, const Result<JsonValue>& chain) {
    // An RPC failure is always a warning and is never counted.
    if (!chain) {
        print_warn(fmt::format("{}{}:{} \u2014 {}", label, host.rpc_host, host.rpc_port, chain.error().message()));
        return;
    }
    // Height and tip come from the get_chain_info reply, with the tip shortened to k_tip_chars
    // characters.
    const ChainSummary summary = read_chain_summary(*chain);
    print_ok(fmt::format("{}{}:{} height={} tip={}...", label, host.rpc_host, host.rpc_port, summary.chain_height,
                         char_prefix(summary.tip_hash, k_tip_chars).text));
}

void ssh_probe_line(std::string_view label, const Result<SshProbeOutcome>& probe, std::string_view success,
                    std::uint64_t& failures) {
    // Fails both for a probe that could not run, shown with the error's message, and for one that
    // ran and failed, shown with its failure text; either way it counts.
    if (probe && probe->success) {
        print_ok(success);
        return;
    }
    print_error(fmt::format("{}{}", label, probe ? probe->failure : probe.error().message()));
    ++failures;
}

}  // namespace

Status run_doctor(const Config& config, const DoctorOptions& options) {
    const TopologyConfig& topology = config.topology;
    // Resolved first, because its success decides whether any probe starts.
    const auto settings_path = config_path();
    const std::string key_path = expand_tilde(config.deploy.ssh_key);
    // Checked once, then shared by the ssh task and the SSH key line.
    const bool key_exists = path_exists(key_path);

    // Everything slow starts now and runs beside the report; the report waits for each result
    // where its line stands. Nothing starts when the report is to end early.
    std::optional<std::future<bool>> runtime_found;
    std::optional<std::future<Status>> pool, ssh_port, core_pool, edge_pool, core_vpn, edge_vpn;
    std::optional<std::future<Result<JsonValue>>> core_rpc, edge_rpc;
    std::optional<std::future<Counted>> docker;
    std::optional<std::future<SshChecks>> ssh;
    std::optional<std::future<Result<bool>>> agent;
    // The VPN probes need both addresses; with only one set, neither is probed.
    const bool vpn_configured = topology.core.vpn_ip.has_value() && topology.edge.vpn_ip.has_value();
    if (settings_path) {
        if (const auto program = backend_probe_program(word_form(config.miner.backend))) {
            // Started only when the configured backend needs a runtime program.
            runtime_found = in_background([program = std::string(*program)] { return command_in_path(program); });
        }
        // Wraps one TCP probe in a background task. Host and port are captured by value, so each
        // task owns its data while run_doctor moves on.
        const auto tcp = [](std::string host, std::uint16_t port, std::chrono::milliseconds limit) {
            return in_background([host = std::move(host), port, limit] { return tcp_probe(host, port, limit); });
        };
        const auto rpc = [&options](const TopologyHostConfig& host) {
            return in_background([host = host.rpc_host, port = host.rpc_port, rpc = options.rpc] {
                // Each endpoint is asked get_chain_info with empty params under the options.rpc
                // limits, all captured by value.
                return node_rpc_call(host, port, node_method::get_chain_info, empty_params(), rpc);
            });
        };
        pool = tcp(config.pool.host, config.pool.port, options.probe_timeout);
        docker = in_background(docker_section);
        // Both ssh probes run inside one task, because the second must follow the first.
        ssh = in_background([host = topology.edge.rpc_host, key_path, user = config.deploy.ssh_user, key_exists] {
            return ssh_checks(host, key_path, user, key_exists);
        });
        // The SSH port is probed on the edge host's RPC address, the same host the ssh checks
        // contact.
        ssh_port = tcp(topology.edge.rpc_host, options.ssh_port, options.probe_timeout);
        core_rpc = rpc(topology.core);
        core_pool = tcp(topology.core.rpc_host, topology.core.pool_port, options.probe_timeout);
        edge_rpc = rpc(topology.edge);
        // The edge pool is probed on its own pool_host, while the core pool is probed on core's
        // rpc_host.
        edge_pool = tcp(topology.edge.pool_host, topology.edge.pool_port, options.probe_timeout);
        if (vpn_configured) {
            core_vpn = tcp(*topology.core.vpn_ip, topology.core.rpc_port, options.vpn_timeout);
            edge_vpn = tcp(*topology.edge.vpn_ip, topology.edge.rpc_port, options.vpn_timeout);
        }
        agent = in_background([url = config.agent.url, limit = options.health_timeout] {
            return agent_rpc::health(url, limit);
        });
    }

    // The futures above are already running while the banner and the Config section print.
    std::uint64_t failures = 0;
    print_banner();
    print_header("Doctor");
    config_section(config, failures);

    print_header("Local Runtime");
    // Returning here leaves every future empty, so no probe ran. The Config section's errors are
    // already printed, but the returned error is the path lookup's.
    if (!settings_path) return settings_path.error();
    local_runtime_section(settings_path.value());

    print_header("Mining Environment");
    if (trim_white_space(config.miner.wallet).empty()) {
        print_warn("Mining wallet  not configured; set with `vorq config set miner.wallet <address>`");
    } else {
        print_ok("Mining wallet  configured");
    }
    threads_line(config.miner, failures);
    // runtime_found is set here whenever the backend needed a probe, since settings_path
    // succeeded.
    backend_line(config.miner, runtime_found ? &*runtime_found : nullptr);
    // The BTC wallet is checked only for the dual profile, and an empty one only warns.
    if (word_form(config.miner.profile) == "dual") {
        if (trim_white_space(config.miner.btc_wallet).empty()) {
            print_warn("Dual profile   miner.btc_wallet is empty; DCR sidecar payout is not fully configured");
        } else {
            print_ok("Dual profile   BTC payout wallet configured");
        }
    }
    // Each get() blocks until its probe is done. pool is always set here because settings_path
    // succeeded.
    probe_line("Pool target    ", config.pool.host, config.pool.port, pool->get(), false, failures);

    print_header("Docker Stack");
    // The Docker lines were gathered in the background and printed only now, which keeps them in
    // section order.
    const Counted docker_report = docker->get();
    docker_report.lines.print();
    failures += docker_report.failures;

    print_header("Deploy Readiness");
    // Both files are searched from the working directory upward, and a missing one only warns.
    if (const auto script = find_upward(k_server_deploy_script)) {
        print_ok(fmt::format("Deploy script  {}", *script));
    } else {
        print_warn(fmt::format("Deploy script  {} not found from current working directory upward",
                               k_server_deploy_script));
    }
    if (const auto compose = find_in_ancestors(k_compose_relative)) {
        print_ok(fmt::format("Compose file   {}", *compose));
    } else {
        print_warn(
            fmt::format("Compose file   {} not found from current working directory upward", k_compose_relative));
    }
    // Waits for both ssh probes before any ssh line of this section prints.
    const SshChecks ssh_report = ssh->get();
    // A missing ssh client is a hard failure; a missing key only warns.
    if (ssh_report.client) {
        print_ok("SSH client     ssh available in PATH");
    } else {
        print_error("SSH client     ssh not found in PATH");
        ++failures;
    }
    if (key_exists) {
        print_ok(fmt::format("SSH key        {}", key_path));
    } else {
        print_warn(fmt::format("SSH key        missing at {}", key_path));
    }
    probe_line("SSH port       ", topology.edge.rpc_host, options.ssh_port, ssh_port->get(), true, failures);
    // The auth and remote compose lines appear only when the probes ran, which needs both the
    // client and the key.
    if (ssh_report.auth) {
        ssh_probe_line("SSH auth       ", *ssh_report.auth,
                       fmt::format("SSH auth       {}@{}", config.deploy.ssh_user, topology.edge.rpc_host), failures);
    }
    if (ssh_report.compose) {
        ssh_probe_line("Remote compose  ", *ssh_report.compose,
                       "Remote compose docker + compose available and V3 compose file present", failures);
    }

    print_header("Core Endpoints");
    rpc_line("Core RPC      ", topology.core, core_rpc->get());
    probe_line("Core pool     ", topology.core.rpc_host, topology.core.pool_port, core_pool->get(), false, failures);

    print_header("Edge Endpoints");
    rpc_line("Edge RPC      ", topology.edge, edge_rpc->get());
    probe_line("Edge pool     ", topology.edge.pool_host, topology.edge.pool_port, edge_pool->get(), false, failures);

    print_header("VPN / Tailscale");
    if (vpn_configured) {
        probe_line("Core VPN      ", *topology.core.vpn_ip, topology.core.rpc_port, core_vpn->get(), false, failures);
        probe_line("Edge VPN      ", *topology.edge.vpn_ip, topology.edge.rpc_port, edge_vpn->get(), false, failures);
    } else {
        print_warn("VPN IPs not configured; skipping VPN probe");
    }
    // An error means no health request could be made. false is printed as unreachable.
    const Result<bool> healthy = agent->get();
    if (!healthy) {
        // No usable HTTP layer: the service was not asked, so say why instead of calling it down.
        print_warn(fmt::format("AI Native     {} \u2014 {}", config.agent.url, healthy.error().message()));
    } else if (*healthy) {
        print_ok(fmt::format("AI Native     {}", config.agent.url));
    } else {
        print_warn(fmt::format("AI Native     unreachable at {}", config.agent.url));
    }

    write_stdout("\n");
    // Only counted failures decide the outcome: warnings, RPC failures and the agent line never
    // fail the command.
    if (failures == 0) {
        print_ok("Doctor passed");
        return {};
    }
    // For example, a missing ssh client plus a closed SSH port gives "Doctor found 2 hard
    // failure(s)".
    return Error(fmt::format("Doctor found {} hard failure(s)", failures));
}

}  // namespace vorq

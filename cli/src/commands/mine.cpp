/*
 * Builds the `mine` grammar, reads a parsed match into the MineCommand and DcrCommand variants,
 * and runs each variant. Reading only copies the options into the variant structs; values are
 * checked when the command runs, through resolve_mine_start and parse_miner_backend. Start, bench
 * and dcr start each find the miner binary, build a ChildCommand that carries its settings in
 * environment variables and a few flags, and run it in the foreground on the terminal;
 * child_outcome turns its exit status into the command's result. Stop and dcr stop share
 * stop_miner_processes, which runs pkill and treats "nothing matched" as a warning, not a failure.
 */
#include "commands/mine.hpp"

#include <fmt/format.h>

#include "child_process.hpp"
#include "config/config_text.hpp"
#include "miner_control.hpp"
#include "output.hpp"
#include "vorq/overloaded.hpp"

namespace vorq {

// ---- grammar ---------------------------------------------------------------------------------

void add_mine_commands(CLI::App& mine) {
    CLI::App* start = add_leaf_command(mine, "start", "Start mining (pool mode by default)");
    // The start options have no defaults, so an omitted option reaches start as std::nullopt and
    // can be told apart from a given one.
    add_text_option(*start, "pool", "Pool address host:port", std::nullopt);
    add_text_option(*start, "wallet", "Wallet address", std::nullopt);
    add_text_option(*start, "threads", "Number of threads (default: auto)", std::nullopt);
    add_text_option(*start, "backend", "Backend: auto | cpu | gpu | metal | opencl | cuda", std::nullopt);
    add_text_option(*start, "profile", "Profile: pool | solo | benchmark | dual", std::nullopt);

    add_leaf_command(mine, "stop", "Stop the mining process");

    CLI::App* bench = add_leaf_command(mine, "bench", "CPU Blake3 benchmark");
    add_flag(*bench, "gpu", "");
    add_flag(*bench, "osmir", "Star Weave Osmir Talvine benchmark");
    add_text_option(*bench, "backend", "Backend: auto | gpu | metal | opencl | cuda", std::nullopt);
    add_u64_option(*bench, "work_size", "Override GPU work size for GPU or Osmir benchmarks", std::nullopt);
    // Because of the default "5", secs always has a text when read; require_u64 then rejects a
    // value that is not an unsigned integer.
    add_u64_option(*bench, "secs", "Benchmark duration in seconds", "5");

    add_leaf_command(mine, "status", "Show live mining status");

    CLI::App* dcr = add_group_command(mine, "dcr", "DCR stealth worker control");
    add_leaf_command(*dcr, "start", "Start DCR stealth worker");
    add_leaf_command(*dcr, "stop", "Stop DCR stealth worker");
    add_leaf_command(*dcr, "status", "Show DCR stats");
}

ReadResult<DcrCommand> dcr_command_from_matches(const CLI::App& dcr) {
    const CLI::App* sub = matched_subcommand(dcr);
    if (sub == nullptr) return ReadError::missing_subcommand();
    const std::string& word = sub->get_name();
    if (word == "start") return DcrCommand{dcr_command::Start{}};
    if (word == "stop") return DcrCommand{dcr_command::Stop{}};
    if (word == "status") return DcrCommand{dcr_command::Status{}};
    return ReadError::invalid_subcommand(word);
}

ReadResult<MineCommand> mine_command_from_matches(const CLI::App& mine) {
    const CLI::App* sub = matched_subcommand(mine);
    if (sub == nullptr) return ReadError::missing_subcommand();
    const std::string& word = sub->get_name();
    if (word == "start") {
        // The five texts are passed on unchecked; unset ones stay nullopt.
        return MineCommand{mine_command::Start{text_value(*sub, "pool"), text_value(*sub, "wallet"),
                                               text_value(*sub, "threads"), text_value(*sub, "backend"),
                                               text_value(*sub, "profile")}};
    }
    if (word == "stop") return MineCommand{mine_command::Stop{}};
    if (word == "status") return MineCommand{mine_command::Status{}};
    if (word == "bench") {
        mine_command::Bench bench;
        bench.gpu = flag_value(*sub, "gpu");
        bench.osmir = flag_value(*sub, "osmir");
        bench.backend = text_value(*sub, "backend");
        bench.work_size = u64_value(*sub, "work_size");
        // secs is the only value that can fail during reading, and its error becomes the reading
        // error.
        auto secs = require_u64(*sub, "secs");
        if (!secs) return secs.error();
        bench.secs = secs.value();
        return MineCommand{std::move(bench)};
    }
    if (word == "dcr") {
        // dcr is itself a group, so its subcommand is read by the same pattern; a bare `mine dcr`
        // gives the missing-subcommand error.
        auto dcr = dcr_command_from_matches(*sub);
        if (!dcr) return dcr.error();
        return MineCommand{mine_command::Dcr{std::move(dcr).value()}};
    }
    return ReadError::invalid_subcommand(word);
}

// ---- running ---------------------------------------------------------------------------------

namespace {


// Runs the miner on the operator's terminal and waits for it.
Status run_miner(const ChildCommand& miner) {
    // An error here means the child could not be started; otherwise child_outcome judges how it
    // ended.
    auto status = run_child_on_terminal(miner);
    if (!status) return std::move(status).error();
    return child_outcome(k_miner_program, status.value());
}

// `pkill -f vorq-miner` on the operator's terminal; `stopped` is the line when it signalled
// something. pkill's exit status 1 means no process matched.
Status stop_miner_processes(std::string_view stopped) {
    // With -f, pkill matches against the full command line, so every process whose command line
    // contains the miner program's name is signalled.
    auto status = run_child_on_terminal(ChildCommand{"pkill", {"-f", std::string(k_miner_program)}, {}});
    // The start error keeps its own chain under the context "Cannot run pkill".
    if (!status) return std::move(status).error().context("Cannot run pkill");
    if (status->success()) {
        print_ok(stopped);
        return {};
    }
    if (status->kind == ExitStatus::Kind::exited && status->code == 1) {
        print_warn("No miner process was running");
        return {};
    }
    // Any other exit code, or an end by signal, becomes the failure that child_outcome reports for
    // pkill.
    return child_outcome("pkill", status.value());
}

Status start(const Config& config, const mine_command::Start& options) {
    // The given options and the config go to resolve_mine_start, and its checks can fail the
    // command before anything is printed.
    auto resolved =
        resolve_mine_start(config, options.pool, options.wallet, options.threads, options.backend, options.profile);
    if (!resolved) return std::move(resolved).error();
    const MineStartSettings& settings = resolved.value();

    print_header("Starting Miner");
    print_kv("Pool", settings.pool);
    print_kv("Wallet", settings.wallet.empty() ? std::string("(not set)") : settings.wallet);
    print_kv("Backend", settings.backend_label);
    print_kv("Threads", settings.threads);
    print_kv("Profile", settings.profile);
    print_empty_line();

    // With no wallet nothing is run and the command still succeeds; the summary above prints
    // first, so the operator sees which value is missing.
    if (settings.wallet.empty()) {
        print_warn("No wallet set. Run: vorq config set miner.wallet <address>");
        print_warn("Or: vorq wallet new");
        return {};
    }

    ChildCommand miner;
    // The settings reach the miner only as environment variables, and the wallet is passed as the
    // miner id.
    miner.set_env(std::string(k_env_pool_addr), settings.pool)
        .set_env(std::string(k_env_profile), settings.profile)
        .set_env(std::string(k_env_miner_id), settings.wallet);
    // "auto" sets no threads variable, so the miner is given no thread count.
    if (settings.threads != "auto") miner.set_env(std::string(k_env_threads), settings.threads);
    if (settings.backend_env) miner.set_env(std::string(k_env_backend), *settings.backend_env);

    if (settings.profile == "dual") {
        // For the dual profile, a BTC wallet that is blank after trimming white space only
        // produces warnings; the miner still starts.
        if (!trim_white_space(config.miner.btc_wallet).empty()) {
            miner.set_env(std::string(k_env_btc_wallet), config.miner.btc_wallet);
            print_info("Dual profile: using configured BTC payout wallet for DCR sidecar.");
        } else {
            print_warn("Dual profile selected but miner.btc_wallet is not set.");
            print_warn("Set it with: vorq config set miner.btc_wallet <bc1...>");
        }
    }

    // The binary is looked up only after the settings have passed their checks and been printed.
    auto path = find_miner_binary();
    if (!path) return std::move(path).error();
    print_info(fmt::format("Running: {}", path.value()));

    miner.program = path.value();
    if (settings.gpu_arg) miner.arg("--gpu").arg(*settings.gpu_arg);
    return run_miner(miner);
}

enum class BenchMode { cpu, gpu, star_weave };

Status bench(const mine_command::Bench& options) {
    print_header("Benchmark");
    // The two modes exclude each other; with neither flag the mode is cpu.
    if (options.gpu && options.osmir) return Error("Choose either --gpu or --osmir, not both.");
    const BenchMode mode = options.gpu ? BenchMode::gpu : options.osmir ? BenchMode::star_weave : BenchMode::cpu;

    // The default backend is "cpu" for CPU mode and "auto" for the GPU modes, so `--gpu` alone
    // parses "auto".
    const std::string word = options.backend.value_or(mode == BenchMode::cpu ? "cpu" : "auto");
    // GPU modes refuse the cpu backend while parsing. CPU mode allows it, and the check below
    // rejects any parsed result other than cpu.
    auto backend = parse_miner_backend(word, mode == BenchMode::cpu ? CpuBackend::allowed : CpuBackend::refused);
    if (!backend) return std::move(backend).error();
    if (mode == BenchMode::cpu && backend.value() != MinerBackend::cpu)
        return Error("CPU benchmark does not accept GPU backends. Use --gpu or --osmir for GPU benchmark modes.");

    auto path = find_miner_binary();
    if (!path) return std::move(path).error();

    ChildCommand miner;
    miner.program = path.value();
    miner.set_env(std::string(k_env_bench_secs), std::to_string(options.secs));
    // set_gpu_work_size_env takes the command by value and returns it, so the result is assigned
    // back.
    if (options.work_size) miner = set_gpu_work_size_env(std::move(miner), std::to_string(*options.work_size));
    // The backend variable is set in every mode, cpu included.
    miner.set_env(std::string(k_env_backend), std::string(miner_backend_env(backend.value())));

    switch (mode) {
        case BenchMode::cpu:
            print_info("Mode: CPU Blake3");
            miner.arg("--bench");
            break;
        case BenchMode::gpu:
        // Both GPU modes print the backend and any work size; only the flag passed to the miner
        // differs.
        case BenchMode::star_weave:
            print_info(mode == BenchMode::gpu ? "Mode: GPU Blake3" : "Mode: Star Weave Osmir Talvine v2");
            print_kv("Backend", miner_backend_label(backend.value()));
            if (options.work_size) print_kv("Work Size", std::to_string(*options.work_size));
            miner.arg(mode == BenchMode::gpu ? "--gpu-bench" : "--osmir-bench");
            break;
    }
    return run_miner(miner);
}

Status status() {
    print_header("Miner Status");
    // miner_is_running alone decides the line, and status never fails.
    if (miner_is_running()) {
        print_ok("Miner is running");
    } else {
        print_warn("No miner process detected");
    }
    print_empty_line();
    return {};
}

Status dcr(const DcrCommand& command) {
    return std::visit(
        Overloaded{
            [](const dcr_command::Start&) -> Status {
                print_info("Starting DCR-only stealth miner...");
                auto path = find_miner_binary();
                if (!path) return std::move(path).error();
                ChildCommand miner;
                miner.program = path.value();
                // DCR-only mode is chosen by this variable alone; no pool, wallet or backend
                // variables are set.
                miner.set_env(std::string(k_env_dcr_only), "1");
                return run_miner(miner);
            },
            [](const dcr_command::Stop&) -> Status { return stop_miner_processes("Sent stop signal"); },
            [](const dcr_command::Status&) -> Status {
                print_header("DCR Stealth Worker");
                print_info("DCR worker runs inside the miner process.");
                print_info("Start with: vorq mine start --profile dual");
                print_empty_line();
                return {};
            },
        },
        command);
}

}  // namespace

Status run_mine(const Config& config, const MineCommand& command) {
    return std::visit(
        Overloaded{
            [&](const mine_command::Start& options) { return start(config, options); },
            [](const mine_command::Stop&) { return stop_miner_processes("Sent stop signal to miner processes"); },
            [](const mine_command::Bench& options) { return bench(options); },
            [](const mine_command::Status&) { return status(); },
            [](const mine_command::Dcr& group) { return dcr(group.command); },
        },
        command);
}

}  // namespace vorq

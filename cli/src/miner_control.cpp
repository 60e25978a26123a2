/*
 * Maps the miner backend enum to its operator label, its VORQ_BACKEND value and its "--gpu"
 * argument, parses the backend and profile words, and resolves the settings of `mine start` by
 * taking each given option over the configuration value. resolve_mine_start ties the parsing
 * together: it parses the profile and the backend once and derives all three backend strings from
 * that one parsed value, so label, environment value and argument cannot disagree. The miner
 * program is looked up first through `which`, then among local build folders whose list depends on
 * the working folder and on a source folder fixed when vorq was compiled. No function here keeps
 * state between calls.
 */
#include "miner_control.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <sys/stat.h>

#include "config/config_text.hpp"
#include "platform.hpp"
#include "vorq/address.hpp"
#include "vorq/node_protocol.hpp"

namespace vorq {

namespace {

// The folder of vorq's own sources on the machine that built it; its parent is the workspace in
// which the miner is built.
#ifdef VORQ_BUILD_SOURCE_DIR
const char* const k_build_source_dir = VORQ_BUILD_SOURCE_DIR;
#else
// With no compile-time source folder, find_miner_in_build_dirs passes no folder, so only the four
// candidates relative to the working folder are searched.
const char* const k_build_source_dir = nullptr;
#endif

// Returned as the message of a single Error; its embedded line feed is what makes it print as two
// lines.
inline constexpr std::string_view k_miner_not_found =
    "vorq-miner binary not found. Build with:\n  cd V3 && cargo build --release -p vorq-miner";

}  // namespace

// Every enumerator returns inside the switch; the trailing return only serves a value outside the
// enum, such as one cast from an integer.
std::string_view miner_backend_label(MinerBackend backend) {
    switch (backend) {
        case MinerBackend::automatic: return "auto";
        case MinerBackend::cpu: return "cpu";
        case MinerBackend::gpu: return "gpu (auto)";
        case MinerBackend::metal: return "metal";
        case MinerBackend::opencl: return "opencl";
        case MinerBackend::cuda: return "cuda";
    }
    return "auto";
}

std::string_view miner_backend_env(MinerBackend backend) {
    switch (backend) {
        case MinerBackend::automatic:
        case MinerBackend::gpu: return "auto";
        case MinerBackend::cpu: return "cpu";
        case MinerBackend::metal: return "metal";
        case MinerBackend::opencl: return "opencl";
        case MinerBackend::cuda: return "cuda";
    }
    return "auto";
}

// automatic and gpu give the same VORQ_BACKEND value, so this argument is what separates them: gpu
// passes "auto" here, automatic passes nothing.
std::optional<std::string_view> miner_backend_gpu_arg(MinerBackend backend) {
    switch (backend) {
        case MinerBackend::automatic:
        case MinerBackend::cpu: return std::nullopt;
        case MinerBackend::gpu: return "auto";
        case MinerBackend::metal: return "metal";
        case MinerBackend::opencl: return "opencl";
        case MinerBackend::cuda: return "cuda";
    }
    return std::nullopt;
}

// The word is normalised once and the error quotes that normalised form, so an input of " Foo " is
// reported as 'foo', not as typed.
Result<MinerBackend> parse_miner_backend(std::string_view word, CpuBackend cpu) {
    const std::string w = word_form(word);
    if (w == "auto") return MinerBackend::automatic;
    if (w == "cpu") {
        // cpu is recognised before the refusal is decided, so a refused cpu gets its own message
        // rather than the generic unsupported one.
        if (cpu == CpuBackend::allowed) return MinerBackend::cpu;
        return Error("This command does not accept backend 'cpu' in GPU mode.");
    }
    if (w == "gpu") return MinerBackend::gpu;
    if (w == "metal") return MinerBackend::metal;
    if (w == "opencl" || w == "ocl") return MinerBackend::opencl;
    if (w == "cuda") return MinerBackend::cuda;
    return Error(fmt::format("Unsupported backend '{}'. Supported backends: auto, cpu, gpu, metal, opencl, cuda", w));
}

// The short form "bench" is stored as "benchmark", so a profile that parses is always one of the
// four canonical words.
Result<std::string> parse_miner_profile(std::string_view word) {
    std::string w = word_form(word);
    if (w == "bench") return std::string("benchmark");
    if (w == "pool" || w == "solo" || w == "benchmark" || w == "dual") return w;
    return Error(fmt::format("Unsupported miner profile '{}'. Supported profiles: pool, solo, benchmark, dual", w));
}

Result<MineStartSettings> resolve_mine_start(const Config& config, const std::optional<std::string>& pool,
                                             const std::optional<std::string>& wallet,
                                             const std::optional<std::string>& threads,
                                             const std::optional<std::string>& backend,
                                             const std::optional<std::string>& profile) {
    // The profile is checked first; a missing option falls back to the configured profile, which
    // goes through the same parse, so a bad stored profile fails here too.
    auto canonical_profile = parse_miner_profile(profile.value_or(config.miner.profile));
    if (!canonical_profile) return std::move(canonical_profile).error();

    // A given pool is taken as written, without checks; the fallback joins host and port, e.g.
    // host "pool.local" and port 3333 give "pool.local:3333".
    std::string pool_address = pool ? *pool
                                    : fmt::format("{}:{}", config.topology.edge.pool_host,
                                                  config.topology.edge.pool_port);

    std::string wallet_text = wallet.value_or(config.miner.wallet);
    // The trimmed view only decides validity; the untrimmed text is what gets stored, and a blank
    // wallet passes unchanged.
    const std::string_view trimmed = trim_white_space(wallet_text);
    if (!trimmed.empty() && !address_is_valid(trimmed))
        return Error(fmt::format("Invalid mining wallet '{}'. Expected a valid vorq1... address.", trimmed));

    // The thread count stays text and is not parsed or range-checked here.
    std::string thread_text = threads.value_or(config.miner.threads);

    // Parsed after the wallet, so an invalid wallet is reported even when the backend word is also
    // bad.
    auto chosen = parse_miner_backend(backend.value_or(config.miner.backend), CpuBackend::allowed);
    if (!chosen) return std::move(chosen).error();

    MineStartSettings settings;
    settings.pool = std::move(pool_address);
    settings.wallet = std::move(wallet_text);
    settings.threads = std::move(thread_text);
    settings.backend_label = miner_backend_label(chosen.value());
    settings.profile = std::move(canonical_profile).value();
    // backend_env is filled for every backend; gpu_arg stays empty for automatic and cpu.
    settings.backend_env = std::string(miner_backend_env(chosen.value()));
    if (auto arg = miner_backend_gpu_arg(chosen.value())) settings.gpu_arg = std::string(*arg);
    return settings;
}

std::vector<std::filesystem::path> miner_build_candidates(const std::optional<std::filesystem::path>& build_source_dir) {
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates = {
        fs::path("target/release") / k_miner_program,
        fs::path("target/debug") / k_miner_program,
        fs::path("V3/target/release") / k_miner_program,
        fs::path("V3/target/debug") / k_miner_program,
    };
    // has_relative_path is false for an empty path or a bare root such as "/", which then add no
    // candidates.
    if (build_source_dir && build_source_dir->has_relative_path()) {
        // The parent of "/a/b/" is "/a", as for "/a/b".
        fs::path dir = *build_source_dir;
        if (!dir.has_filename()) dir = dir.parent_path();
        const fs::path parent = dir.parent_path();
        // A source folder of "/src/vorq" adds "/src/target/release/vorq-miner" and then
        // "/src/target/debug/vorq-miner", after the four relative ones.
        candidates.push_back(parent / "target/release" / k_miner_program);
        candidates.push_back(parent / "target/debug" / k_miner_program);
    }
    return candidates;
}

std::optional<std::filesystem::path> find_miner_in_build_dirs() {
    std::optional<std::filesystem::path> source_dir;
    if (k_build_source_dir != nullptr) source_dir = std::filesystem::path(k_build_source_dir);
    for (const auto& candidate : miner_build_candidates(source_dir)) {
        struct stat info {};
        // Any stat failure simply moves on to the next candidate; a folder or a non-executable
        // file with the right name also counts as found.
        if (::stat(candidate.c_str(), &info) == 0) return candidate;
    }
    return std::nullopt;
}

Result<std::string> find_miner_binary() {
    ChildCommand which{"which", {std::string(k_miner_program)}, {}};
    auto run = run_child_captured(which);
    // A failure to start `which` or a non-zero exit is not an error: the search falls through to
    // the build folders.
    if (run && run->status.success()) {
        // An empty answer names no program: it counts as not found.
        std::string path(trim_white_space(decode_utf8_lossy(run->out)));
        if (!path.empty()) return path;
    }
    if (auto found = find_miner_in_build_dirs()) return found->string();
    return Error(std::string(k_miner_not_found));
}

bool miner_is_running() {
    const auto names = running_process_names();
    // Only a whole-name match with vorq-miner counts.
    return std::find(names.begin(), names.end(), k_miner_program) != names.end();
}

// Takes the command by value and returns the changed copy, so a caller that passed an lvalue keeps
// its own command unchanged.
ChildCommand set_gpu_work_size_env(ChildCommand command, std::string_view work_size) {
    command.set_env(std::string(k_env_gpu_work_size), std::string(work_size));
    return command;
}

}  // namespace vorq

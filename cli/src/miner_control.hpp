// Control of the external miner program `vorq-miner`: the backend and profile words, the resolved
// settings of `mine start`, the search for the program, whether it runs, and the names of the
// VORQ_ environment variables it is configured through. Nothing here prints; the settings are only
// read. Failures are the error value with a ready-to-print message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.hpp"
#include "config/config.hpp"
#include "vorq/error.hpp"

namespace vorq {

inline constexpr std::string_view k_miner_program = "vorq-miner";

// Variables of the miner contract.
inline constexpr std::string_view k_env_pool_addr = "VORQ_POOL_ADDR";
inline constexpr std::string_view k_env_profile = "VORQ_PROFILE";
inline constexpr std::string_view k_env_miner_id = "VORQ_MINER_ID";
inline constexpr std::string_view k_env_threads = "VORQ_THREADS";
inline constexpr std::string_view k_env_backend = "VORQ_BACKEND";
inline constexpr std::string_view k_env_btc_wallet = "VORQ_BTC_WALLET";
inline constexpr std::string_view k_env_bench_secs = "VORQ_BENCH_SECS";
inline constexpr std::string_view k_env_gpu_work_size = "VORQ_GPU_WORK_SIZE";
inline constexpr std::string_view k_env_dcr_only = "VORQ_DCR_ONLY";

// The compute backend of the miner.
enum class MinerBackend { automatic, cpu, gpu, metal, opencl, cuda };

// Label shown to the operator: "auto", "cpu", "gpu (auto)", "metal", "opencl", "cuda".
std::string_view miner_backend_label(MinerBackend backend);
// Value of VORQ_BACKEND: "auto" for automatic and gpu, else the backend's own word.
std::string_view miner_backend_env(MinerBackend backend);
// Value of the miner's "--gpu" argument: none for automatic and cpu, "auto" for gpu, else the word.
std::optional<std::string_view> miner_backend_gpu_arg(MinerBackend backend);

enum class CpuBackend { allowed, refused };

// Trimmed, ASCII-lower-cased word: auto, cpu, gpu, metal, opencl (or ocl), cuda. Errors:
// "This command does not accept backend 'cpu' in GPU mode." (cpu while refused) and
// "Unsupported backend '{word}'. Supported backends: auto, cpu, gpu, metal, opencl, cuda".
Result<MinerBackend> parse_miner_backend(std::string_view word, CpuBackend cpu);

// Trimmed, ASCII-lower-cased word: pool, solo, benchmark (or bench), dual; gives the canonical
// word. Error: "Unsupported miner profile '{word}'. Supported profiles: pool, solo, benchmark, dual".
Result<std::string> parse_miner_profile(std::string_view word);

struct MineStartSettings {
    std::string pool;
    std::string wallet;  // untrimmed; may be empty
    std::string threads;
    std::string backend_label;
    std::string profile;
    std::optional<std::string> backend_env;
    std::optional<std::string> gpu_arg;
    bool operator==(const MineStartSettings&) const = default;
};

// The settings of `mine start`: each option when given (an empty text counts as given), else the
// setting (the pool from topology.edge). Checked in this order, the first failure returned:
// profile, wallet ("Invalid mining wallet '{trimmed}'. Expected a valid vorq1... address." when
// the trimmed wallet is neither empty nor a valid address), backend (CPU allowed).
Result<MineStartSettings> resolve_mine_start(const Config& config, const std::optional<std::string>& pool,
                                             const std::optional<std::string>& wallet,
                                             const std::optional<std::string>& threads,
                                             const std::optional<std::string>& backend,
                                             const std::optional<std::string>& profile);

// Where a locally built miner may be, in search order: target/release, target/debug,
// V3/target/release, V3/target/debug (relative to the working folder), then target/release and
// target/debug under the parent of `build_source_dir` when it has one.
std::vector<std::filesystem::path> miner_build_candidates(const std::optional<std::filesystem::path>& build_source_dir);

// The first of miner_build_candidates(this build's source folder) that exists (any kind of entry).
std::optional<std::filesystem::path> find_miner_in_build_dirs();

// The miner's path: the answer of `which vorq-miner` when it succeeds with a non-empty path, else
// find_miner_in_build_dirs(). Error (two lines): "vorq-miner binary not found. Build with:" and
// the build command.
Result<std::string> find_miner_binary();

// Whether a process named vorq-miner runs. Never fails.
bool miner_is_running();

// `command` with VORQ_GPU_WORK_SIZE set to `work_size`.
ChildCommand set_gpu_work_size_env(ChildCommand command, std::string_view work_size);

}  // namespace vorq

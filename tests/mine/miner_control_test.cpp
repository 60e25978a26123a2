// Backend and profile words, the settings of `mine start` with the order of their checks, and the
// places a locally built miner is looked for.
#include <gtest/gtest.h>

#include "miner_control.hpp"
#include "vorq/address.hpp"

namespace vorq {
namespace {

// Tests compare against this call's result rather than a spelled-out address, so they hold for
// whatever text the address derivation yields.
std::string valid_address() { return address_from_public_key(Ed25519PublicKey{}); }

// The valid address with its last checksum character replaced.
std::string address_with_wrong_checksum() {
    std::string text = valid_address();
    // Picks '2' when the last character is already '0', so the result always differs from the
    // valid address in exactly its final character and the test can expect a checksum failure.
    text.back() = text.back() == '0' ? '2' : '0';
    return text;
}

// Each row covers one accepted word: leading and trailing blanks and letter case are ignored ("
// GPU ", "Metal", "opencl\t"), and "ocl" is taken as opencl. Plain gpu is labelled "gpu (auto)"
// but exports the env word "auto". Only automatic and cpu have no GPU argument.
TEST(MinerControl, BackendWords) {
    // Besides the word to parse, each field is one of the four values derived from the parsed
    // backend: the expected enum, its label, its env word and its optional GPU argument.
    struct Case {
        const char* word;
        MinerBackend backend;
        const char* label;
        const char* env;
        std::optional<std::string_view> gpu_arg;
    };
    const Case cases[] = {
        {"auto", MinerBackend::automatic, "auto", "auto", std::nullopt},
        {"cpu", MinerBackend::cpu, "cpu", "cpu", std::nullopt},
        {" GPU ", MinerBackend::gpu, "gpu (auto)", "auto", "auto"},
        {"Metal", MinerBackend::metal, "metal", "metal", "metal"},
        {"ocl", MinerBackend::opencl, "opencl", "opencl", "opencl"},
        {"opencl\t", MinerBackend::opencl, "opencl", "opencl", "opencl"},
        {"CUDA", MinerBackend::cuda, "cuda", "cuda", "cuda"},
    };
    for (const auto& c : cases) {
        // Parsed with CpuBackend::allowed, so "cpu" is accepted here and only the rejection test
        // exercises the refusal.
        auto parsed = parse_miner_backend(c.word, CpuBackend::allowed);
        ASSERT_TRUE(parsed.ok()) << c.word;
        EXPECT_EQ(parsed.value(), c.backend);
        EXPECT_EQ(miner_backend_label(c.backend), c.label);
        EXPECT_EQ(miner_backend_env(c.backend), c.env);
        EXPECT_EQ(miner_backend_gpu_arg(c.backend), c.gpu_arg);
    }
}

// With CpuBackend::refused, "cpu" gets the GPU-mode message even with blanks or capitals. Other
// unknown words are quoted trimmed and lowercased ("Vulkan" becomes 'vulkan'). A word of blanks
// alone is reported as unsupported with empty quotes, under either CPU setting, rather than as a
// refused cpu.
TEST(MinerControl, BackendRejections) {
    const auto unsupported = [](const char* w) {
        return "Unsupported backend '" + std::string(w) + "'. Supported backends: auto, cpu, gpu, metal, opencl, cuda";
    };
    struct Case {
        const char* word;
        CpuBackend cpu;
        std::string message;
    };
    const Case cases[] = {
        {"cpu", CpuBackend::refused, "This command does not accept backend 'cpu' in GPU mode."},
        {" CPU", CpuBackend::refused, "This command does not accept backend 'cpu' in GPU mode."},
        {"Vulkan", CpuBackend::allowed, unsupported("vulkan")},
        {"", CpuBackend::allowed, unsupported("")},
        {"  ", CpuBackend::refused, unsupported("")},
    };
    for (const auto& c : cases) {
        auto parsed = parse_miner_backend(c.word, c.cpu);
        ASSERT_FALSE(parsed.ok()) << c.word;
        EXPECT_EQ(parsed.error().message(), c.message);
        // A rejection is a single message with no chain of causes beneath it.
        EXPECT_TRUE(parsed.error().causes().empty());
    }
    // Refusal only blocks cpu: the other GPU words still parse under CpuBackend::refused.
    EXPECT_EQ(parse_miner_backend("gpu", CpuBackend::refused).value(), MinerBackend::gpu);
}

// Profile words are trimmed and lowercased, and "bench" is taken as "benchmark". Rejected words
// are shown lowercased ("Mixed" as 'mixed'), and an empty word is rejected with empty quotes.
TEST(MinerControl, ProfileWords) {
    const std::pair<const char*, const char*> accepted[] = {
        {"pool", "pool"}, {"SOLO ", "solo"}, {"Bench", "benchmark"}, {"benchmark", "benchmark"}, {" dual", "dual"}};
    for (const auto& [word, canonical] : accepted) EXPECT_EQ(parse_miner_profile(word).value(), canonical) << word;
    for (const auto& [word, shown] : std::vector<std::pair<const char*, const char*>>{{"Mixed", "mixed"}, {"", ""}}) {
        auto parsed = parse_miner_profile(word);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().message(), "Unsupported miner profile '" + std::string(shown) +
                                                "'. Supported profiles: pool, solo, benchmark, dual");
    }
}

TEST(MinerControl, StartSettingsFromDefaults) {
    Config config = Config::defaults();
    config.pool.host = "pool.section.example";  // the pool section is not used
    // With every option absent and the config at its defaults, each setting falls back to a
    // default value.
    auto settings = resolve_mine_start(config, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(settings.ok()) << settings.error().message();
    // The port is checked on its own so the expected pool target below can be spelled as the edge
    // host plus ":8444".
    EXPECT_EQ(config.topology.edge.pool_port, 8444);
    // The pool target comes from topology.edge, not from config.pool, and threads, backend and
    // profile default to "auto", "auto" and "pool" with no GPU argument.
    const MineStartSettings expected{config.topology.edge.pool_host + ":8444", "", "auto", "auto", "pool", "auto",
                                     std::nullopt};
    EXPECT_EQ(settings.value(), expected);
}

TEST(MinerControl, StartSettingsPreferOptionsEvenWhenEmpty) {
    Config config = Config::defaults();
    config.miner.wallet = valid_address();
    config.miner.threads = "4";
    config.miner.backend = "cuda";
    config.miner.profile = "solo";
    // With no options, the miner section of the config supplies wallet, threads, backend and
    // profile, and the cuda backend yields "cuda" as the GPU argument.
    auto from_config = resolve_mine_start(config, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(from_config.ok());
    EXPECT_EQ(from_config->wallet, valid_address());
    EXPECT_EQ(from_config->threads, "4");
    EXPECT_EQ(from_config->gpu_arg, "cuda");
    EXPECT_EQ(from_config->profile, "solo");

    // An option that is present replaces the config value even when empty. Wallet "" and threads "
    // x " are kept verbatim, while " Metal" and "BENCH" are normalised to metal and benchmark.
    auto from_options = resolve_mine_start(config, std::string(""), std::string(""), std::string(" x "),
                                           std::string(" Metal"), std::string("BENCH"));
    ASSERT_TRUE(from_options.ok()) << from_options.error().message();
    const MineStartSettings expected{"", "", " x ", "metal", "benchmark", "metal", "metal"};
    EXPECT_EQ(from_options.value(), expected);
}

TEST(MinerControl, StartWalletCheck) {
    const Config config = Config::defaults();
    // Only the wallet option is given, so failures here come from the wallet check alone.
    const auto resolve_wallet = [&](const std::string& wallet) {
        return resolve_mine_start(config, std::nullopt, wallet, std::nullopt, std::nullopt, std::nullopt);
    };
    // Blanks around a valid address pass and are kept; blanks alone are not checked.
    const std::string padded = "  " + valid_address() + "\t";
    // The address is checked with its blanks trimmed, but the setting keeps the text as typed, tab
    // included.
    EXPECT_EQ(resolve_wallet(padded).value().wallet, padded);
    EXPECT_EQ(resolve_wallet("   ").value().wallet, "   ");

    std::string upper = valid_address();
    // The cast to unsigned char keeps std::toupper defined for any byte value of char.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Each rejected form, in order: a changed checksum, all capitals, a first character dropped,
    // one character added, and the bare prefix. Each is padded with blanks, and the message quotes
    // it without them.
    for (const std::string& bad : {address_with_wrong_checksum(), upper, valid_address().substr(1),
                                   valid_address() + "0", std::string("vorq1")}) {
        auto settings = resolve_wallet(" " + bad + " ");
        ASSERT_FALSE(settings.ok()) << bad;
        EXPECT_EQ(settings.error().message(), "Invalid mining wallet '" + bad + "'. Expected a valid vorq1... address.");
    }
}

// Checks run profile first, then wallet, then backend. Each later call removes the earlier failing
// input, so the next check's message surfaces.
TEST(MinerControl, StartChecksInOrder) {
    const Config config = Config::defaults();
    const std::string bad_wallet = address_with_wrong_checksum();
    auto profile_first = resolve_mine_start(config, std::nullopt, bad_wallet, std::nullopt, std::string("vulkan"),
                                            std::string("mixed"));
    EXPECT_EQ(profile_first.error().message(),
              "Unsupported miner profile 'mixed'. Supported profiles: pool, solo, benchmark, dual");
    auto wallet_next = resolve_mine_start(config, std::nullopt, bad_wallet, std::nullopt, std::string("vulkan"),
                                          std::nullopt);
    EXPECT_EQ(wallet_next.error().message(),
              "Invalid mining wallet '" + bad_wallet + "'. Expected a valid vorq1... address.");
    auto backend_last =
        resolve_mine_start(config, std::nullopt, std::nullopt, std::nullopt, std::string("vulkan"), std::nullopt);
    EXPECT_EQ(backend_last.error().message(),
              "Unsupported backend 'vulkan'. Supported backends: auto, cpu, gpu, metal, opencl, cuda");
}

// The four relative paths always come first. A source directory adds release and debug paths under
// its parent's target directory: "/ws/tool/cli" yields "/ws/tool/target/...", with or without a
// trailing slash. "/" adds none.
TEST(MinerControl, BuildCandidates) {
    const std::vector<std::filesystem::path> relative = {"target/release/vorq-miner", "target/debug/vorq-miner",
                                                         "V3/target/release/vorq-miner", "V3/target/debug/vorq-miner"};
    EXPECT_EQ(miner_build_candidates(std::nullopt), relative);
    EXPECT_EQ(miner_build_candidates(std::filesystem::path("/")), relative);
    for (const char* source : {"/ws/tool/cli", "/ws/tool/cli/"}) {
        auto with_source = relative;
        with_source.emplace_back("/ws/tool/target/release/vorq-miner");
        with_source.emplace_back("/ws/tool/target/debug/vorq-miner");
        EXPECT_EQ(miner_build_candidates(std::filesystem::path(source)), with_source) << source;
    }
}

TEST(MinerControl, GpuWorkSizeVariable) {
    ChildCommand command{"vorq-miner", {"--gpu-bench"}, {{"VORQ_BENCH_SECS", "5"}}};
    // The result keeps the arguments and appends VORQ_GPU_WORK_SIZE after the variables already
    // present, in that order.
    const ChildCommand result = set_gpu_work_size_env(command, "256");
    EXPECT_EQ(result.args, command.args);
    const std::vector<std::pair<std::string, std::string>> env = {{"VORQ_BENCH_SECS", "5"},
                                                                  {"VORQ_GPU_WORK_SIZE", "256"}};
    EXPECT_EQ(result.env, env);
}

}  // namespace
}  // namespace vorq

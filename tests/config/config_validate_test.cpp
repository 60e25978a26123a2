/*
 * Tests for validate_config and the config Validate command. Each test starts from defaults plus
 * an ssh key file written under the temporary HOME, so the record reports nothing. Each check then
 * either adds an error or a warning in a fixed order, or, for the listed fields, adds nothing.
 * Table cases cover word aliases, case and trimming, URL prefixes, inclusive float ranges, absent
 * optional parts and ~ expansion of the key path. The last test checks the printed report and the
 * error count returned by the command.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "commands/config.hpp"
#include "config/config.hpp"
#include "config_test_env.hpp"

namespace vorq {
namespace {

using test::TempHomeTest;

class Validate : public TempHomeTest {
protected:
    // Defaults with an ssh key that exists, so the record is clean.
    Config clean() const {
        Config c = Config::defaults();
        // This is the path the default deploy.ssh_key resolves to under HOME. Without this file,
        // defaults give one warning.
        home.write(".ssh/ssh-key-vorq-edge", "key");
        return c;
    }
};

TEST_F(Validate, DefaultsAreCleanWhenTheKeyExists) {
    const ValidationReport missing_key = validate_config(Config::defaults());
    EXPECT_TRUE(missing_key.errors.empty());
    // The default key path resolves under the temporary HOME, so that is the only complaint.
    EXPECT_EQ(missing_key.warnings, std::vector<std::string>{"deploy.ssh_key does not exist on disk: " + home.str() +
                                                             "/.ssh/ssh-key-vorq-edge"});

    const ValidationReport report = validate_config(clean());
    EXPECT_TRUE(report.errors.empty());
    EXPECT_TRUE(report.warnings.empty());
}

TEST_F(Validate, EveryCheckInOrder) {
    Config c = clean();
    // Whitespace-only counts as empty, including tab, newline and the ideographic space used
    // below.
    c.node.rpc_host = " \t";
    c.node.rpc_port = 0;
    c.node.p2p_port = 0;
    c.pool.host = "";
    c.pool.port = 0;
    c.topology.core.rpc_host = "\u3000";
    c.topology.core.rpc_port = 0;
    c.topology.edge.rpc_host = "";
    c.topology.edge.rpc_port = 0;
    c.topology.edge.pool_host = " ";
    c.topology.edge.pool_port = 0;
    c.topology.core.vpn_ip = "  ";
    c.topology.edge.vpn_ip = "";
    // Values are trimmed and lowercased before the check, and the message quotes the normalised
    // form 'gpu2'.
    c.miner.backend = " GPU2 ";
    c.miner.profile = " Dual ";
    // A whitespace-only btc_wallet counts as empty, so the trimmed ' Dual ' profile warns.
    c.miner.btc_wallet = " ";
    c.agent.url = "   ";
    c.ombrix->model_path = "";
    c.ombrix->backend = "Vllm";
    c.ombrix->device = "";
    c.ombrix->port = 0;
    c.ombrix->max_context = 0;
    c.ombrix->temperature = NAN;
    c.ombrix->top_p = 1.5f;
    c.deploy.ssh_key = "";
    c.deploy.ssh_user = "\n";
    // Unchecked fields may hold anything.
    c.node.websocket_port = 0;
    c.bridge.port = 0;
    c.dao.port = 0;
    c.topology.core.p2p_port = 0;
    c.topology.core.pool_host = "";
    c.topology.core.pool_port = 0;
    c.topology.edge.p2p_port = 0;

    const ValidationReport report = validate_config(c);
    // Errors are listed in check order, not in field order.
    EXPECT_EQ(report.errors, (std::vector<std::string>{
                                 "node.rpc_host must not be empty",
                                 "node.rpc_port must be greater than 0",
                                 "node.p2p_port must be greater than 0",
                                 "pool.host must not be empty",
                                 "pool.port must be greater than 0",
                                 "topology.core.rpc_host must not be empty",
                                 "topology.core.rpc_port must be greater than 0",
                                 "topology.edge.rpc_host must not be empty",
                                 "topology.edge.rpc_port must be greater than 0",
                                 "topology.edge.pool_host must not be empty",
                                 "topology.edge.pool_port must be greater than 0",
                                 "miner.backend has unsupported value 'gpu2'. Supported: auto, cpu, gpu, metal, "
                                 "opencl, cuda",
                                 "agent.url must not be empty",
                                 "ombrix.model_path must not be empty",
                                 "ombrix.backend has unsupported value 'vllm'. Supported: llama_cpp, onnx, tensorrt",
                                 "ombrix.device has unsupported value ''. Supported: cuda, cpu, auto",
                                 "ombrix.port must be greater than 0",
                                 "ombrix.max_context must be greater than 0",
                                 "ombrix.temperature must be between 0.0 and 2.0",
                                 "ombrix.top_p must be between 0.0 and 1.0",
                                 "deploy.ssh_key must not be empty",
                                 "deploy.ssh_user must not be empty",
                             }));
    EXPECT_EQ(report.warnings, (std::vector<std::string>{
                                   "topology.core.vpn_ip is empty",
                                   "topology.edge.vpn_ip is empty",
                                   "miner.profile is dual but miner.btc_wallet is empty; DCR sidecar will rely on "
                                   "env or fallback BTC payout wallet",
                               }));
}

TEST_F(Validate, WordsUrlsRangesAndAbsentParts) {
    struct Case {
        void (*change)(Config&);
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {[](Config& c) { c.miner.backend = "GPU"; }, {}, {}},
        {[](Config& c) { c.miner.backend = " Cuda "; }, {}, {}},
        {[](Config& c) { c.miner.backend = "ocl"; }, {}, {}},
        {[](Config& c) { c.miner.backend = "vulkan"; },
         {"miner.backend has unsupported value 'vulkan'. Supported: auto, cpu, gpu, metal, opencl, cuda"},
         {}},
        {[](Config& c) { c.miner.profile = ""; },
         {"miner.profile has unsupported value ''. Supported: pool, solo, benchmark, dual"},
         {}},
        {[](Config& c) { c.miner.profile = "bench"; }, {}, {}},
        {[](Config& c) { c.miner.profile = "DUAL"; },
         {},
         {"miner.profile is dual but miner.btc_wallet is empty; DCR "
          "sidecar will rely on env or fallback BTC payout wallet"}},
        {[](Config& c) {
             c.miner.profile = "dual";
             c.miner.btc_wallet = "bc1q";
         },
         {},
         {}},
        {[](Config& c) { c.agent.url = "https://x"; }, {}, {}},
        {[](Config& c) { c.agent.url = "ftp://x"; }, {"agent.url must start with http:// or https://"}, {}},
        {[](Config& c) { c.agent.url = "HTTP://x"; }, {"agent.url must start with http:// or https://"}, {}},
        {[](Config& c) { c.agent.url = " http://x"; }, {"agent.url must start with http:// or https://"}, {}},
        {[](Config& c) {
             // Both range bounds are inclusive.
             c.ombrix->temperature = 2.0f;
             c.ombrix->top_p = 0.0f;
         },
         {},
         {}},
        {[](Config& c) {
             c.ombrix->temperature = -0.01f;
             // Values below the range fail, and so does NaN.
             c.ombrix->top_p = NAN;
         },
         {"ombrix.temperature must be between 0.0 and 2.0", "ombrix.top_p must be between 0.0 and 1.0"},
         {}},
        {[](Config& c) {
             c.ombrix->backend = " ONNX";
             c.ombrix->device = "Auto";
         },
         {},
         {}},
        {[](Config& c) {
             // With ombrix absent, its checks are skipped and the other checks still run.
             c.ombrix.reset();
             c.node.rpc_port = 0;
         },
         {"node.rpc_port must be greater than 0"},
         {}},
        {[](Config& c) {
             // An absent vpn_ip gives no warning; only a present empty one does.
             c.topology.core.vpn_ip.reset();
             c.topology.edge.vpn_ip.reset();
         },
         {},
         {}},
        {[](Config& c) { c.deploy.ssh_key = "~/nothing/here"; },
         {},
         {"deploy.ssh_key does not exist on disk: HOME/nothing/here"}},
        {[](Config& c) { c.deploy.ssh_key = "HOME/.ssh/ssh-key-vorq-edge"; }, {}, {}},
        {[](Config& c) { c.deploy.ssh_key = std::string("a\0b", 3); },
         {},
         {std::string("deploy.ssh_key does not exist on disk: a\0b", 42)}},
    };
    for (const Case& k : cases) {
        // Each case starts from the clean record.
        Config c = clean();
        k.change(c);
        // HOME stands for the temporary home in the texts above.
        const auto expand = [&](std::string text) {
            // Only the four letters HOME are replaced and the slash stays, so HOME/x becomes the
            // temp dir plus /x.
            if (const auto at = text.find("HOME/"); at != std::string::npos) text.replace(at, 4, home.str());
            return text;
        };
        // After expansion, the HOME/.ssh case points at the file clean() wrote.
        c.deploy.ssh_key = expand(c.deploy.ssh_key);
        std::vector<std::string> warnings;
        for (const std::string& w : k.warnings) warnings.push_back(expand(w));
        const ValidationReport report = validate_config(c);
        EXPECT_EQ(report.errors, k.errors);
        EXPECT_EQ(report.warnings, warnings);
    }
}

TEST_F(Validate, ReportOfConfigValidate) {
    Config c = clean();
    c.topology.core.vpn_ip = "";
    testing::internal::CaptureStdout();
    Status status = run_config_command(c, config_command::Validate{});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(status.ok());
    std::string rule;
    // The rule is 17 characters wide, the length of "Config Validation".
    for (int i = 0; i < 17; ++i) rule += "\u2500";
    EXPECT_EQ(out, "\n  Config Validation\n  " + rule +
                       "\n  \u26a0 topology.core.vpn_ip is empty\n  \u2713 Config is valid\n");

    c.pool.port = 0;
    c.agent.url = "x";
    testing::internal::CaptureStdout();
    // With errors, the command fails with their count and prints each one after the warnings.
    status = run_config_command(c, config_command::Validate{});
    out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), "Config validation failed with 2 error(s)");
    EXPECT_TRUE(
        out.ends_with("\n  \u26a0 topology.core.vpn_ip is empty\n  \u2717 pool.port must be greater than 0\n"
                      "  \u2717 agent.url must start with http:// or https://\n"))
        << out;
}

}  // namespace
}  // namespace vorq

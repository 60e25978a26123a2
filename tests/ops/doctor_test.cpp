// `doctor` in process against loopback fakes (nodes, pools, the agent service) and recording fake
// programs as the whole PATH (`which`, `docker`, `ssh`, and through `which` also `clinfo` and
// `nvidia-smi`): the whole report, its hard-failure count, the exact argument lists, and its time
// with every endpoint silent. Black-box runs check the wiring of `vorq doctor` and that the programs
// it starts beside its open calls get none of its sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "commands/doctor.hpp"
#include "fake_http.hpp"
#include "fake_node.hpp"
#include "miner_control.hpp"
#include "ops_env.hpp"
#include "output.hpp"
#include "probes.hpp"

namespace vorq::test {
namespace {

namespace fs = std::filesystem;
using Reply = FakeHttpServer::Reply;

// The one remote command the compose probe sends over ssh, as a single argument. It checks in turn
// for docker, docker compose and the compose file on the host.
constexpr std::string_view k_remote_compose =
    "sh -lc 'command -v docker >/dev/null && docker compose version >/dev/null 2>&1 && test -f "
    "/root/vorq-2.9.6/docker/docker-compose.v3-mainnet.yml'";

// The lines under header `title`, up to the next header (or the end).
std::string section(const std::string& out, std::string_view title) {
    const std::string start = header(title);
    const auto begin = out.find(start);
    // A missing header gives a marker string, so a failed EXPECT names the absent section rather
    // than comparing empty text.
    if (begin == std::string::npos) return "(no section " + std::string(title) + ")";
    // The next header is found by a line that starts with two spaces and the box-drawing rule
    // U+2500.
    const auto end = out.find("\n  \u2500", begin + start.size());  // the next header's rule
    // The last section runs to the end of the output.
    if (end == std::string::npos) return out.substr(begin + start.size());
    // Searching backward from the rule finds the blank line before the next header. The +1 keeps
    // one newline, so the section ends with its last line's newline.
    const auto next_header = out.rfind("\n\n  ", end);
    return out.substr(begin + start.size(), next_header + 1 - (begin + start.size()));
}

// Worked out at run time with find_miner_in_build_dirs, so the expected line fits this machine
// whether or not a miner has been built.
std::string miner_line() {
    if (const auto found = find_miner_in_build_dirs()) return ok("Miner binary  " + found->string());
    return warn("Miner binary  vorq-miner not found locally; build with `cd V3 && cargo build --release -p vorq-miner`");
}

// PATH is only the fakes folder, and HOME and the working directory are scratch folders for the
// fixture's lifetime. The config starts with the endpoints on a loopback port that refuses
// connections, as the failure lines in later tests show.
class Doctor : public ::testing::Test {
protected:
    TempDir home;
    TempDir work;
    FakeBin bin;
    // Declared after bin, whose folder it names, because members are built in declaration order.
    ScopedEnv path{"PATH", bin.dir()};
    ScopedEnv home_variable{"HOME", home.str()};
    ScopedCwd cwd{work.path()};
    ClosedLoopbackPort closed;
    // Must come after closed, whose port it uses.
    Config config = ops_config(closed.port());

    struct Outcome {
        std::string out;
        Status result;
    };
    // The default run uses quick limits and sends the SSH port probe to the closed port, so no
    // test depends on this machine's port 22.
    Outcome run() {
        DoctorOptions options = quick();
        options.ssh_port = closed.port();
        return run(options);
    }
    Outcome run(const DoctorOptions& options) {
        // run_doctor writes to stdout, and capturing it gives the whole report as one string
        // beside the returned status.
        testing::internal::CaptureStdout();
        Status result = run_doctor(config, options);
        return {testing::internal::GetCapturedStdout(), std::move(result)};
    }
    // Two-second limits and no RPC retries end refused endpoints quickly while leaving room for
    // slow loopback fakes.
    static DoctorOptions quick() {
        DoctorOptions options;
        options.probe_timeout = std::chrono::milliseconds(2000);
        options.vpn_timeout = std::chrono::milliseconds(2000);
        options.health_timeout = std::chrono::milliseconds(2000);
        options.rpc.connect_timeout = std::chrono::milliseconds(2000);
        options.rpc.request_timeout = std::chrono::milliseconds(2000);
        options.rpc.max_retries = 0;
        return options;
    }
    // The key path the report expects under HOME. Tests create or remove the file to turn the
    // remote probes on and off.
    std::string key_path() const { return home.str() + "/.ssh/vorq-edge"; }
    // `which` finds exactly `programs`.
    void which_finds(const std::string& programs) {
        // Matching " $1 " inside the space-padded list means only whole names match: "nvidia-smi
        // docker ssh" finds ssh but not sh, and an empty list finds nothing.
        bin.add("which", 0, "", "case \" " + programs + " \" in *\" $1 \"*) exit 0;; *) exit 1;; esac");
    }
    // listing is pasted inside single quotes as printf's format, so callers pass \\t and \\n for
    // printf to expand, and it must not contain a quote.
    void docker_answers(const std::string& listing) {
        bin.add("docker", 0, "",
                "case \"$1\" in --version) echo 'Docker version 27.1.1';; *) printf '" + listing + "';; esac");
    }
};

// Every check is set up to pass, so the full report can be compared exactly. The edge node's
// missing tip_hash is shown as "?".
TEST_F(Doctor, EverythingReachableAndValidPasses) {
    FakeNode core, edge;
    core.on("getChainInfo", nlohmann::json{{"chain_height", 42}, {"tip_hash", "0123456789abcdef0123"}});
    edge.on("getChainInfo", nlohmann::json{{"chain_height", 41}});  // no tip_hash
    // These listeners accept connections, so the TCP reachability probes to them succeed.
    LoopbackListener pool, core_pool, edge_pool, ssh_port;
    FakeHttpServer agent;
    agent.route("GET", "/health", Reply(200));

    config.pool.port = pool.port();
    config.topology.core.rpc_port = core.port();
    config.topology.core.pool_port = core_pool.port();
    config.topology.edge.rpc_port = edge.port();
    config.topology.edge.pool_port = edge_pool.port();
    // The VPN probes use vpn_ip with each node's RPC port, as the VPN lines show.
    config.topology.core.vpn_ip = "127.0.0.1";
    config.topology.edge.vpn_ip = "127.0.0.1";
    config.agent.url = agent.base_url();
    config.miner.wallet = "vorq1wallet";
    // Spaces and a leading plus sign still read as 8 threads.
    config.miner.threads = " +08 ";
    config.miner.backend = "cuda";
    config.miner.profile = "Dual";
    config.miner.btc_wallet = "bc1q";
    home.write(".ssh/vorq-edge", "key");
    // An empty settings file is enough for the Config file line to pass.
    home.write(".vorq/vorq.toml", "");
    // Written relative to work, the working directory, so the upward search finds both at its
    // first step.
    work.write("scripts/deploy-v3-mainnet.sh", "");
    work.write("docker/docker-compose.v3-mainnet.yml", "");
    which_finds("nvidia-smi docker ssh");
    // The doubled backslashes reach printf as \t and \n.
    docker_answers("NAME\\tSTATUS\\nvorq-v3-node\\tUp\\n");
    bin.add("ssh");
    DoctorOptions options = quick();
    options.ssh_port = ssh_port.port();

    const Outcome r = run(options);
    ASSERT_TRUE(r.result) << r.result.error().message();
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(
        r.out,
        format_banner(false) + header("Doctor") + header("Config") + ok("Config schema and value checks passed") +
            header("Local Runtime") + ok("Config file    " + home.str() + "/.vorq/vorq.toml") + miner_line() +
            header("Mining Environment") + ok("Mining wallet  configured") + ok("Miner threads  8") +
            ok("Miner backend  cuda runtime probe passed via nvidia-smi") +
            ok("Dual profile   BTC payout wallet configured") +
            ok("Pool target    127.0.0.1:" + std::to_string(pool.port()) + " reachable") + header("Docker Stack") +
            ok("Docker          Docker version 27.1.1") + header("Docker Doctor") +
            ok("Docker available: Docker version 27.1.1") + warn("Modern docker-compose.yml not found (using legacy?)") +
            ok("VORQ V3 containers detected") + "NAME\tSTATUS\nvorq-v3-node\tUp\n\n" + info("") +
            "Tip: Use 'vorq compose up --profile mainnet' to start the full stack.\n" +
            info("Use 'vorq compose doctor' or 'vorq doctor' for full system check.") + header("Deploy Readiness") +
            ok("Deploy script  scripts/deploy-v3-mainnet.sh") +
            ok("Compose file   " + cwd + "/docker/docker-compose.v3-mainnet.yml") +
            ok("SSH client     ssh available in PATH") + ok("SSH key        " + key_path()) +
            ok("SSH port       127.0.0.1:" + std::to_string(ssh_port.port()) + " reachable") +
            ok("SSH auth       root@127.0.0.1") +
            ok("Remote compose docker + compose available and V3 compose file present") + header("Core Endpoints") +
            ok("Core RPC      127.0.0.1:" + std::to_string(core.port()) + " height=42 tip=0123456789ab...") +
            ok("Core pool     127.0.0.1:" + std::to_string(core_pool.port()) + " reachable") +
            header("Edge Endpoints") +
            ok("Edge RPC      127.0.0.1:" + std::to_string(edge.port()) + " height=41 tip=?...") +
            ok("Edge pool     127.0.0.1:" + std::to_string(edge_pool.port()) + " reachable") +
            header("VPN / Tailscale") + ok("Core VPN      127.0.0.1:" + std::to_string(core.port()) + " reachable") +
            ok("Edge VPN      127.0.0.1:" + std::to_string(edge.port()) + " reachable") +
            ok("AI Native     " + agent.base_url()) + "\n" + ok("Doctor passed"));

    auto which = bin.args("which");
    // The which calls are made concurrently and their order varies, so sorting makes the
    // comparison stable.
    std::sort(which.begin(), which.end());  // asked at the same time
    EXPECT_EQ(which, (std::vector<std::vector<std::string>>{{"docker"}, {"nvidia-smi"}, {"ssh"}}));
    // Two --version calls, matching the two sections that each show the version, then one compose
    // ps listing.
    EXPECT_EQ(bin.args("docker"), (std::vector<std::vector<std::string>>{
                                      {"--version"},
                                      {"--version"},
                                      {"compose", "-f", "V3/docker/docker-compose.yml", "ps", "--format",
                                       "table {{.Name}}\t{{.Status}}"}}));
    // Non-interactive ssh options: no password prompts, a 5-second connect limit, and new host
    // keys accepted. The auth probe then runs true and the compose probe runs k_remote_compose.
    const std::vector<std::string> batch{"-i", key_path(), "-o", "BatchMode=yes", "-o", "ConnectTimeout=5", "-o",
                                         "NumberOfPasswordPrompts=0", "-o", "StrictHostKeyChecking=accept-new",
                                         "root@127.0.0.1"};
    auto auth = batch, compose = batch;
    auth.emplace_back("true");
    compose.emplace_back(k_remote_compose);
    EXPECT_EQ(bin.args("ssh"), (std::vector<std::vector<std::string>>{auth, compose}));
    // The agent's health route was asked exactly once.
    EXPECT_EQ(agent.requests().size(), 1u);
}

// The node tip is shown by its first 12 characters, however many bytes each takes; control
// characters count as characters and are shown replaced.
TEST_F(Doctor, NodeTipShowsItsFirstTwelveCharacters) {
    const auto repeat = [](std::string_view piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    // An ASCII tip is cut at 12 characters. Two-byte and three-byte characters are also cut at 12
    // characters, not at 12 bytes. Twelve four-byte characters are kept whole, and a six-character
    // tip is kept as it is. The escape byte counts as one character and shows as U+FFFD.
    const std::pair<std::string, std::string> cases[] = {
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "0123456789ab"},
        {repeat("\u00e9", 16), repeat("\u00e9", 12)},
        {repeat("\u4e2d", 13), repeat("\u4e2d", 12)},
        {repeat("\U0001F600", 12), repeat("\U0001F600", 12)},
        {"a" + repeat("\u00e9", 5), "a" + repeat("\u00e9", 5)},
        {"\x1b[2J0123456789", "\uFFFD[2J01234567"},
    };
    // which finds nothing, so the docker and ssh checks start no programs and only the node line
    // matters.
    which_finds("");
    for (const auto& [tip, shown] : cases) {
        SCOPED_TRACE(tip);
        // A fresh node for each case, with the config pointed at its port before the run.
        FakeNode core;
        core.on("getChainInfo", nlohmann::json{{"chain_height", 3}, {"tip_hash", tip}});
        config.topology.core.rpc_port = core.port();
        const Outcome r = run();
        EXPECT_NE(section(r.out, "Core Endpoints")
                      .find(ok("Core RPC      127.0.0.1:" + std::to_string(core.port()) + " height=3 tip=" + shown +
                               "...")),
                  std::string::npos)
            << section(r.out, "Core Endpoints");
    }
}

// The hard failures each add one; warnings add nothing.
TEST_F(Doctor, HardFailuresAreCounted) {
    // The err lines checked below account for five of the six counted failures. Warnings, such as
    // the empty vpn_ip, add nothing.
    config.node.rpc_host = "";
    config.node.p2p_port = 0;
    config.topology.core.vpn_ip = "";  // present but empty: a validation warning; the edge one is absent
    config.miner.threads = "0";
    which_finds("");
    const Outcome r = run();
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error().message(), "Doctor found 6 hard failure(s)");
    const std::string p = std::to_string(closed.port());
    // The closed port refuses every connection, so each probe to it reports this text.
    const std::string refused = "connect failed to 127.0.0.1:";
    EXPECT_EQ(section(r.out, "Config"), warn("topology.core.vpn_ip is empty") +
                                            warn("deploy.ssh_key does not exist on disk: " + key_path()) +
                                            err("node.rpc_host must not be empty") +
                                            err("node.p2p_port must be greater than 0"));
    EXPECT_EQ(section(r.out, "Local Runtime"),
              warn("Config file    missing at " + home.str() + "/.vorq/vorq.toml; using built-in defaults") +
                  miner_line());
    EXPECT_EQ(section(r.out, "Mining Environment"),
              warn("Mining wallet  not configured; set with `vorq config set miner.wallet <address>`") +
                  err("Miner threads  must be greater than 0 or `auto`") + ok("Miner backend  auto") +
                  warn("Pool target    127.0.0.1:" + p + " \u2014 " + refused + p));
    EXPECT_EQ(section(r.out, "Docker Stack"),
              warn("Docker          not found in PATH. Install Docker Desktop or docker CLI."));
    EXPECT_EQ(section(r.out, "Deploy Readiness"),
              warn("Deploy script  scripts/deploy-v3-mainnet.sh not found from current working directory upward") +
                  warn("Compose file   docker/docker-compose.v3-mainnet.yml not found from current working "
                       "directory upward") +
                  err("SSH client     ssh not found in PATH") + warn("SSH key        missing at " + key_path()) +
                  err("SSH port       127.0.0.1:" + p + " \u2014 " + refused + p));
    // The trailing newline is the blank line that follows the last section.
    EXPECT_EQ(section(r.out, "VPN / Tailscale"),
              warn("VPN IPs not configured; skipping VPN probe") + warn("AI Native     unreachable at http://127.0.0.1:" + p) +
                  "\n");
    // With docker and ssh not found, neither program is started.
    EXPECT_TRUE(bin.calls("docker").empty());
    EXPECT_TRUE(bin.calls("ssh").empty());
}

// Threads accept auto in any letter case, and positive integers up to 18446744073709551615, the
// largest 64-bit unsigned value. One more than that is rejected as unsupported, and 0 and
// negatives fail. OCL is read as opencl, and some backends are probed through which. The dual
// profile is matched after trimming and ignoring case, and it needs btc_wallet.
TEST_F(Doctor, MinerSettingsTable) {
    struct Case {
        std::string threads, backend, profile, btc_wallet, which;
        std::string lines;  // threads, backend and dual lines
    };
    const std::string t = "Miner threads  ", b = "Miner backend  ";
    const Case cases[] = {
        {"AUTO", " Auto ", "pool", "", "", ok(t + "auto") + ok(b + "Auto")},
        {"+08", "CPU", "solo", "", "", ok(t + "8") + ok(b + "CPU")},
        {"0", "gpu", "pool", "", "", err(t + "must be greater than 0 or `auto`") +
                                        warn(b + "generic gpu selected; runtime support depends on the actual miner host")},
        {" -1 ", "metal", "pool", "", "",
         err(t + "has unsupported value '-1'; use a positive integer or `auto`") +
             warn(b + "metal is configured but this host is not macOS")},
        {"", "OCL", "pool", "", "", err(t + "has unsupported value ''; use a positive integer or `auto`") +
                                        warn(b + "opencl selected but `clinfo` was not found; verify OpenCL runtime on "
                                                 "the miner host")},
        {"eight", "opencl", "pool", "", "clinfo",
         err(t + "has unsupported value 'eight'; use a positive integer or `auto`") + ok(b + "opencl runtime probe passed")},
        {"18446744073709551616", "cuda", "pool", "", "",
         err(t + "has unsupported value '18446744073709551616'; use a positive integer or `auto`") +
             warn(b + "cuda selected but `nvidia-smi` was not found; verify NVIDIA runtime on the miner host")},
        {"18446744073709551615", "rocm", " DUAL ", "", "",
         ok(t + "18446744073709551615") + warn(b + "unsupported backend 'rocm' in runtime probe") +
             warn("Dual profile   miner.btc_wallet is empty; DCR sidecar payout is not fully configured")},
        {"4", "", "dual", " bc1q ", "", ok(t + "4") + warn(b + "unsupported backend '' in runtime probe") +
                                            ok("Dual profile   BTC payout wallet configured")},
    };
    // Each case changes only the miner fields and which. The wallet stays unset, so the wallet and
    // pool lines are the same every time.
    for (const Case& c : cases) {
        config.miner.threads = c.threads;
        config.miner.backend = c.backend;
        config.miner.profile = c.profile;
        config.miner.btc_wallet = c.btc_wallet;
        which_finds(c.which);
        const Outcome r = run();
        const std::string p = std::to_string(closed.port());
        EXPECT_EQ(section(r.out, "Mining Environment"),
                  warn("Mining wallet  not configured; set with `vorq config set miner.wallet <address>`") + c.lines +
                      warn("Pool target    127.0.0.1:" + p + " \u2014 connect failed to 127.0.0.1:" + p))
            << c.threads << " " << c.backend;
    }
}

// Both remote probes run and count when the key is refused; a missing key skips them silently.
TEST_F(Doctor, RemoteProbesRunOnlyWithSshAndTheKey) {
    which_finds("ssh docker");
    docker_answers("");
    // ssh exits 255 with a two-line refusal, and the report joins the two lines with a space.
    bin.add("ssh", {255, "", "root@127.0.0.1: Permission denied (publickey).\nsecond line\n"});
    LoopbackListener ssh_port;
    DoctorOptions options = quick();
    options.ssh_port = ssh_port.port();
    home.write(".ssh/vorq-edge", "key");

    Outcome r = run(options);
    const std::string readiness = section(r.out, "Deploy Readiness");
    const std::string refused = "root@127.0.0.1: Permission denied (publickey). second line";
    EXPECT_NE(readiness.find(ok("SSH port       127.0.0.1:" + std::to_string(ssh_port.port()) + " reachable") +
                             err("SSH auth       " + refused) + err("Remote compose  " + refused)),
              std::string::npos)
        << readiness;
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error().message(), "Doctor found 2 hard failure(s)");
    EXPECT_EQ(bin.calls("ssh").size(), 2u);

    // After the key is removed, the ssh call count stays at the two calls from the first run.
    fs::remove(key_path());
    r = run(options);
    EXPECT_EQ(section(r.out, "Deploy Readiness").find("SSH auth"), std::string::npos);
    EXPECT_EQ(section(r.out, "Deploy Readiness").find("Remote compose"), std::string::npos);
    EXPECT_EQ(bin.calls("ssh").size(), 2u);
}

// Without a home directory there is no settings path: the report ends there, and nothing was started.
TEST_F(Doctor, NoHomeDirectoryEndsTheReportEarly) {
    which_finds("docker ssh");
    ::unsetenv("HOME");
    const Outcome r = run();
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error().message(), "Cannot determine home directory");
    // The output ends right at the Local Runtime header, before any of its lines.
    EXPECT_TRUE(r.out.ends_with(header("Local Runtime"))) << r.out;
    // which was never asked, so no program was started.
    EXPECT_TRUE(bin.calls("which").empty());
}

// Every endpoint silent: connections that hang, a node that never answers, an agent that never
// replies. The checks wait side by side, so the run takes about the longest single limit.
TEST_F(Doctor, SilentEndpointsCostTheLongestLimitNotTheirSum) {
    // Used for the pool and SSH port targets. Probes to it end with "connect failed" once their
    // limit runs out.
    BlackholeListener silent;
    FakeNode core, edge;
    core.set_behaviour(FakeConnection::Stall);
    edge.set_behaviour(FakeConnection::Stall);
    FakeHttpServer agent;
    // The 60-second delay is far beyond health_timeout, so the agent check ends at its own limit.
    agent.route("GET", "/health", Reply(200).with_delay(std::chrono::seconds(60)));
    config.pool.port = silent.port();
    config.topology.core.rpc_port = core.port();
    config.topology.edge.rpc_port = edge.port();
    config.topology.core.pool_port = silent.port();
    config.topology.edge.pool_port = silent.port();
    config.agent.url = agent.base_url();
    which_finds("docker ssh");
    docker_answers("");
    bin.add("ssh", 255);
    home.write(".ssh/vorq-edge", "key");

    DoctorOptions options;
    options.probe_timeout = std::chrono::milliseconds(1000);
    options.vpn_timeout = std::chrono::milliseconds(1500);
    options.health_timeout = std::chrono::milliseconds(1500);
    options.rpc.connect_timeout = std::chrono::milliseconds(1000);
    options.rpc.request_timeout = std::chrono::milliseconds(1000);
    options.rpc.max_retries = 0;
    options.ssh_port = silent.port();
    // The largest limit set below: 1500 ms, for both the VPN and health checks.
    const auto longest = std::chrono::milliseconds(1500);

    const auto started = std::chrono::steady_clock::now();
    const Outcome r = run(options);
    const auto took = std::chrono::steady_clock::now() - started;
    // Run one after another, these limits would add up to well over 3000 ms. Staying under twice
    // the longest shows that the checks overlap.
    EXPECT_LT(took, 2 * longest);
    EXPECT_GE(took, longest);  // it did wait for the agent
    const std::string s = std::to_string(silent.port());
    EXPECT_NE(r.out.find(warn("Pool target    127.0.0.1:" + s + " \u2014 connect failed to 127.0.0.1:" + s)),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(err("SSH port       127.0.0.1:" + s + " \u2014 connect failed to 127.0.0.1:" + s)),
              std::string::npos);
    EXPECT_NE(r.out.find(warn("Core RPC      127.0.0.1:" + std::to_string(core.port()) + " \u2014 Cannot reach node at "
                              "127.0.0.1:" + std::to_string(core.port()))),
              std::string::npos);
    EXPECT_NE(r.out.find(warn("AI Native     unreachable at " + agent.base_url())), std::string::npos);
}

// The wiring through the real binary: `--config` selects what is validated, while the "Config file"
// line names the default file; the hard failures become the error and exit code 1.
TEST(DoctorCommand, ReportsTheSelectedSettingsAndEndsWithTheCount) {
    const TempDir home;
    FakeBin bin;
    // which fails for every name, so no other program is ever asked for.
    bin.add("which", 1);
    Config config = ops_config(closed_port());
    config.node.rpc_host = "";
    const TempDir other;
    // The settings go to a separate file named by --config. The default settings file under HOME
    // is left missing, hence the "missing at" line.
    const auto file = other.write("other.toml", *config_to_toml(config));
    RunOptions options;
    options.args = {"--config", file.string(), "doctor"};
    options.env["PATH"] = bin.dir();
    options.cwd = home.str();
    const RunResult r = run_vorq_home(home, options);
    // The edge host's port 22 on this machine decides one line; ask it the same way.
    const int ssh_port_failure = tcp_reachable("127.0.0.1", 22) ? 0 : 1;
    EXPECT_EQ(r.code, 1);
    // The base of three includes the rpc_host error. One more is added when this machine's port 22
    // is unreachable.
    EXPECT_EQ(r.err, "Error: Doctor found " + std::to_string(3 + ssh_port_failure) + " hard failure(s)\n");
    EXPECT_NE(r.out.find(header("Config") + warn("deploy.ssh_key does not exist on disk: " + home.str() +
                                                 "/.ssh/vorq-edge") +
                         err("node.rpc_host must not be empty") + header("Local Runtime") +
                         warn("Config file    missing at " + home.str() + "/.vorq/vorq.toml; using built-in defaults")),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("\n")) << r.out;
}

// The programs doctor starts while its node and service calls are open get descriptors 0, 1 and 2
// only, none of its sockets. `which` holds each start back until both nodes and the agent service
// have a request in hand (the nodes never answer, the agent not yet), so `docker` and `ssh` start
// while those connections are open; each notes its shell's descriptors.
TEST(DoctorCommand, ProgramsStartedBesideOpenCallsGetOnlyStandardDescriptors) {
    // Held in optionals so that reset can destroy the nodes on demand, closing their stalled
    // connections before vorq is waited on.
    std::optional<FakeNode> core(std::in_place), edge(std::in_place);
    core->set_behaviour(FakeConnection::Stall);
    edge->set_behaviour(FakeConnection::Stall);
    FakeHttpServer agent;
    agent.route("GET", "/health", Reply(200).with_delay(std::chrono::seconds(60)));
    Config config = ops_config(closed_port());
    config.topology.core.rpc_port = core->port();
    config.topology.edge.rpc_port = edge->port();
    config.agent.url = agent.base_url();
    const OpsHome home(config);
    home.dir().write(".ssh/vorq-edge", "key");
    const TempDir records;
    const std::string calls_open = records.str() + "/open";
    FakeBin bin;
    bin.add("which", 0, "",
            "i=0; while [ ! -e '" + calls_open + "' ] && [ $i -lt 400 ]; do /usr/bin/sleep 0.05; i=$((i+1)); done\n"
            "case \"$1\" in docker|ssh) exit 0;; *) exit 1;; esac");
    // The script's shell becomes one that lists its descriptors: the one it read the script from is
    // closed on that exec, and the `:` keeps it from becoming `ls` itself.
    for (const std::string name : {"docker", "ssh"})
        bin.add(name, 0, "",
                "exec /bin/sh -c 'exec > " + records.str() + "/" + name + "-$$; /usr/bin/ls /proc/$$/fd; :'");
    RunOptions options;
    options.args = {"doctor"};
    options.env["HOME"] = home.dir().str();
    // path_prefix puts the fakes in front of the normal PATH, and the fake scripts use /bin/sh and
    // /usr/bin tools by full path.
    options.path_prefix = {bin.dir()};
    options.cwd = home.dir().str();
    // Starts vorq in the background so the test can steer it while it runs.
    RunningProgram vorq(vorq_binary(), options);

    // Polls every 10 ms for up to 20 s and returns the final check, so a timeout shows as a failed
    // ASSERT.
    const auto waited = [](const auto& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    // A request held by each stalled node and by the delayed agent means those sockets are open
    // inside vorq.
    ASSERT_TRUE(waited([&] {
        return !core->requests().empty() && !edge->requests().empty() && !agent.requests().empty();
    }));
    // Creating the file releases the waiting which calls, so docker and ssh start while those
    // sockets are still open.
    records.write("open", "");
    // Each listing is written to a file named after the program and its shell's pid, so a name
    // prefix shows that the program started.
    const auto started = [&](const std::string& name) {
        const auto names = names_in(records.path());
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(name + "-"); });
    };
    ASSERT_TRUE(waited([&] { return started("docker") && started("ssh"); }));
    // Ends the agent's delay and destroys both nodes, so vorq's open calls finish and the run can
    // end.
    agent.end_delays();
    core.reset();
    edge.reset();
    const RunResult r = vorq.finish(std::chrono::seconds(30));
    EXPECT_FALSE(r.timed_out);

    int listings = 0;
    for (const std::string& name : names_in(records.path())) {
        if (name == "open") continue;
        // Each listing must show exactly descriptors 0, 1 and 2.
        EXPECT_EQ(records.read(name), "0\n1\n2\n") << name;
        ++listings;
    }
    // Every file other than open is checked, and each started program writes its own listing, so
    // there can be more than two.
    EXPECT_GE(listings, 2);
}

}  // namespace
}  // namespace vorq::test

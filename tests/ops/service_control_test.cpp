// `vorq start|stop|restart|logs [SERVICE]` through the real binary with a recording `ssh` first on
// PATH: the announcement lines, the exact argument list handed to `ssh`, and how the end of `ssh`
// becomes the command's result.
#include <gtest/gtest.h>

#include "ops/service_control.hpp"
#include "ops_env.hpp"

namespace vorq::test {
namespace {

// config must stay declared before home, since home is built from it. Tests that change settings
// rewrite the same HOME through home.write.
class ServiceControl : public ::testing::Test {
protected:
    Config config = ops_config();
    OpsHome home{config};
    FakeBin bin;

    RunResult run(std::vector<std::string> args) { return run_ops(home, bin, {std::move(args), {}, {}}); }
    std::vector<std::string> ssh_args(const std::string& line) const {
        return {"-i", home.key_path(), "root@127.0.0.1", line};
    }
};

TEST_F(ServiceControl, EachCommandAnnouncesAndHandsOneLineToSsh) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string tail;  // the remote line after the compose prefix
    };
    // Service words map to compose names: ombrix and inference both give ombrix-inference, agent
    // gives ai-native, and monitoring gives five services. stop with no service becomes down,
    // while restart with none leaves 'restart ' with its trailing space.
    const Case cases[] = {
        {{"start"}, header("Starting all"), "up -d"},
        {{"start", "ombrix"}, header("Starting ombrix"), "up -d ombrix-inference"},
        {{"start", "inference"}, header("Starting inference"), "up -d ombrix-inference"},
        {{"start", "agent"}, header("Starting agent"), "up -d ai-native"},
        {{"stop"}, header("Stopping all"), "down"},
        {{"stop", "core"}, header("Stopping core"), "stop core"},
        {{"restart"}, header("Restarting all"), "restart "},
        {{"restart", "monitoring"}, header("Restarting monitoring"),
         "restart prometheus grafana node-exporter redis-exporter alertmanager"},
    };
    // One fake answer serves every case; its output follows the announcement line on stdout.
    bin.add("ssh", 0, "remote output\n");
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out + "remote output\n");
        EXPECT_EQ(r.err, "");
    }
    std::vector<std::vector<std::string>> expected;
    for (const Case& c : cases) expected.push_back(ssh_args(std::string(k_prefix) + c.tail));
    // The calls are compared in order, so each command makes exactly one ssh call.
    EXPECT_EQ(bin.args("ssh"), expected);
}

// logs with no service tails core. Both logs calls add -t between the key and the destination, so
// the remote side gets a terminal.
TEST_F(ServiceControl, LogsAskForARemoteTerminalAndDefaultToTheNode) {
    bin.add("ssh");
    RunResult r = run({"logs"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, info("Tailing logs for node (Ctrl+C to stop)"));
    r = run({"logs", "monitoring"});
    EXPECT_EQ(r.out, info("Tailing logs for monitoring (Ctrl+C to stop)"));
    const std::string key = home.key_path();
    EXPECT_EQ(bin.args("ssh"),
              (std::vector<std::vector<std::string>>{
                  {"-i", key, "-t", "root@127.0.0.1", std::string(k_prefix) + "logs -f --tail=50 core"},
                  {"-i", key, "-t", "root@127.0.0.1",
                   std::string(k_prefix) +
                       "logs -f --tail=50 prometheus grafana node-exporter redis-exporter alertmanager"}}));
}

// The table is case-sensitive and untrimmed; an unknown word prints nothing and starts nothing.
TEST_F(ServiceControl, UnknownWordsFailBeforeAnything) {
    bin.add("ssh");
    // Each word differs from a supported target only by case, spacing, emptiness or a plural.
    const std::pair<std::string, std::string> cases[] = {
        {"start", "Node"}, {"stop", " node"}, {"restart", ""}, {"logs", "nodes"}, {"start", "ALL"},
    };
    for (const auto& [command, word] : cases) {
        const RunResult r = run({command, word});
        // Exit code 1 with empty stdout: the check comes before the announcement is printed.
        EXPECT_EQ(r.code, 1) << command << " '" << word << "'";
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: Unsupported service target '" + word +
                             "'. Supported targets: all, node, core, pool, miner, agent, ai-native, ombrix, "
                             "inference, bridge, dao, website, redis, monitoring\n");
    }
    EXPECT_TRUE(bin.calls("ssh").empty());
}

TEST_F(ServiceControl, HowSshEndedDecidesTheResult) {
    struct Case {
        std::string command, script;
        int code;
        std::string err;
    };
    // As these cases show, exit 130 or ssh ending on SIGINT counts as success for any command.
    // Exit 255 is blamed on ssh, other non-zero statuses on the remote command. SIGTERM becomes an
    // ssh failure that names the signal.
    const Case cases[] = {
        {"start", "exit 0", 0, ""},
        {"logs", "exit 130", 0, ""},      // the operator's Ctrl+C ended the remote side
        {"logs", "kill -INT $$", 0, ""},  // or ssh itself
        {"start", "exit 130", 0, ""},
        {"stop", "exit 1", 1, "Error: remote command on root@127.0.0.1 failed (exit status 1)\n"},
        {"logs", "exit 255", 1, "Error: ssh to root@127.0.0.1 failed (exit status 255)\n"},
        {"restart", "kill -TERM $$", 1, "Error: ssh to root@127.0.0.1 failed (ended by signal 15 (Terminated))\n"},
    };
    for (const Case& c : cases) {
        bin.add("ssh", 0, "", c.script);
        const RunResult r = run({c.command});
        EXPECT_EQ(r.code, c.code) << c.command << ": " << c.script;
        EXPECT_EQ(r.err, c.err) << c.command << ": " << c.script;
    }
}

TEST_F(ServiceControl, SshThatCannotBeStartedIsAnErrorAfterTheAnnouncement) {
    // Unlike an unknown target, ssh that cannot be started fails after the header is already
    // printed. The message is the OS error.
    const RunResult r = run_ops(home, bin, {{"restart", "redis"}, {}, ""});  // PATH: the empty fakes folder
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, header("Restarting redis"));
    EXPECT_EQ(r.err, "Error: No such file or directory (os error 2)\n");
}

// A setting can never become an ssh option: refused before anything is printed or started.
TEST_F(ServiceControl, UserOrHostThatReadsAsAnOptionIsRefused) {
    bin.add("ssh");
    // The bad user goes into the HOME's settings file, so the refusal comes from the binary
    // reading it. Its message names the setting key.
    Config bad = config;
    bad.deploy.ssh_user = "-oProxyCommand=touch /tmp/x";
    home.write(bad);
    RunResult r = run({"start"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: Refusing ssh user '-oProxyCommand=touch /tmp/x': a user name must not begin with '-' "
              "(deploy.ssh_user)\n");

    bad = config;
    // The host check also guards logs, and its message names no setting.
    bad.topology.edge.rpc_host = "-oProxyCommand=x";
    home.write(bad);
    r = run({"logs"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Refusing ssh host '-oProxyCommand=x': a host must not begin with '-'\n");
    EXPECT_TRUE(bin.calls("ssh").empty());
}

// The key path is expanded from HOME; user and host are used as stored.
TEST_F(ServiceControl, KeyUserAndHostComeFromTheSettings) {
    // The key path with a space stays one argument. The IPv6 host is joined to the user as stored,
    // without brackets.
    bin.add("ssh");
    Config other = config;
    other.deploy.ssh_user = "ops";
    other.deploy.ssh_key = "/keys/edge key";
    other.topology.edge.rpc_host = "::1";
    home.write(other);
    ASSERT_EQ(run({"stop", "dao"}).code, 0);
    EXPECT_EQ(bin.args("ssh"),
              (std::vector<std::vector<std::string>>{
                  {"-i", "/keys/edge key", "ops@::1", std::string(k_prefix) + "stop dao"}}));
}

TEST(ServiceTargets, TargetHostsAreTrimmedAndLowerCased) {
    Config config = ops_config();
    config.topology.core.rpc_host = "Core.Host";
    config.topology.edge.rpc_host = " Edge.Host ";
    // The words core, local and master give the core host; edge, vpn and relay give the edge host.
    // All are matched after trimming and lower-casing. Those hosts come back untouched, so '
    // Edge.Host ' keeps its spaces. Any other target is returned trimmed and lower-cased itself,
    // and blank gives empty.
    const std::pair<std::string, std::string> cases[] = {
        {"core", "Core.Host"}, {" LOCAL ", "Core.Host"}, {"master", "Core.Host"}, {"\tEDGE ", " Edge.Host "},
        {"vpn", " Edge.Host "}, {"Relay", " Edge.Host "}, {"My.Host", "my.host"}, {" 10.0.0.5 ", "10.0.0.5"},
        {"", ""},                {"   ", ""},
    };
    for (const auto& [target, host] : cases) EXPECT_EQ(resolve_target_host(config, target), host) << target;
}

}  // namespace
}  // namespace vorq::test

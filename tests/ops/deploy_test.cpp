// `vorq deploy ...` through the real binary with recording `ssh` and `bash` first on PATH: the
// announcement lines, the exact argument lists, the upward script search, and how the end of the
// external program becomes the command's result.
#include <gtest/gtest.h>

#include <filesystem>

#include "ops_env.hpp"

namespace vorq::test {
namespace {

namespace fs = std::filesystem;

// The remote command that update sends over ssh as a single argument. It is the same for every
// target.
constexpr std::string_view k_update_line =
    "cd /root/vorq-2.9.6/docker && docker compose -f docker-compose.v3-mainnet.yml pull && docker compose -f "
    "docker-compose.v3-mainnet.yml up -d";

// The config gives core and edge different RPC hosts, so the chosen target shows in both the
// header and the ssh destination.
class Deploy : public ::testing::Test {
protected:
    // An immediately invoked lambda builds the adjusted config. home is declared after config and
    // built from it, so this member order must stay.
    Config config = [] {
        Config c = ops_config();
        c.topology.core.rpc_host = "core.host";
        c.topology.edge.rpc_host = "edge.host";
        return c;
    }();
    OpsHome home{config};
    FakeBin bin;
    TempDir tree;

    // The working directory varies per call here, unlike the compose fixture, and the last option
    // is left empty.
    RunResult run(std::vector<std::string> args, std::optional<std::string> cwd = std::nullopt) {
        args.insert(args.begin(), "deploy");
        return run_ops(home, bin, {std::move(args), std::move(cwd), {}});
    }
};

// No target means edge.host. "core", even with spaces or in capitals, means core.host, and Relay
// also goes to edge.host. Other values are taken as hosts and lowercased, as My.Host shows.
TEST_F(Deploy, RemoteLinesRunOnTheTargetHost) {
    bin.add("ssh");
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string host;
        std::string line;
    };
    const std::string status_line = "docker ps --format 'table {{.Names}}\t{{.Status}}\t{{.Ports}}'";
    // Checks the literal's length: each \t is one tab byte, so ssh receives real tabs rather than
    // backslash-t.
    ASSERT_EQ(status_line.size(), 60u);
    const Case cases[] = {
        {{"update"}, header("Update containers on edge.host"), "edge.host", std::string(k_update_line)},
        {{"update", "--target", "core"}, header("Update containers on core.host"), "core.host",
         std::string(k_update_line)},
        {{"update", "--target", " CORE "}, header("Update containers on core.host"), "core.host",
         std::string(k_update_line)},
        {{"prune", "--target=Relay"}, header("docker system prune -f on edge.host"), "edge.host",
         "docker system prune -f"},
        {{"status", "--target", "10.0.0.5"}, header("Container Status on 10.0.0.5"), "10.0.0.5", status_line},
        {{"status", "--target", "My.Host"}, header("Container Status on my.host"), "my.host", status_line},
    };
    std::vector<std::vector<std::string>> expected;
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        // Every remote call is ssh -i with the key, then root@host, then the whole remote command
        // as one argument.
        expected.push_back({"-i", home.key_path(), "root@" + c.host, c.line});
    }
    EXPECT_EQ(bin.args("ssh"), expected);
}

// Only ssh's own failure counts: exit 255 and death by a signal become errors. Other codes,
// including 1 and 130, belong to the remote shell and end the command with 0.
TEST_F(Deploy, SshSessionEndsWellUnlessSshItselfFailed) {
    struct Case {
        std::string script;
        int code;
        std::string err;
    };
    const Case cases[] = {
        {"exit 0", 0, ""},
        {"exit 1", 0, ""},  // the last status of the operator's remote shell
        {"exit 130", 0, ""},
        {"exit 255", 1, "Error: ssh to root@edge.host failed (exit status 255)\n"},
        {"kill -HUP $$", 1, "Error: ssh to root@edge.host failed (ended by signal 1 (Hangup))\n"},
    };
    for (const Case& c : cases) {
        // Each case replaces the fake ssh's script. The interactive session passes no remote
        // command, as the last check shows.
        bin.add("ssh", 0, "", c.script);
        const RunResult r = run({"ssh"});
        EXPECT_EQ(r.code, c.code) << c.script;
        EXPECT_EQ(r.out, info("Opening SSH session to root@edge.host"));
        EXPECT_EQ(r.err, c.err);
    }
    // front() is the first recorded call, and every run passes the same three arguments.
    EXPECT_EQ(bin.args("ssh").front(), (std::vector<std::string>{"-i", home.key_path(), "root@edge.host"}));
}

// For prune, unlike the interactive session, exit 1 is an error, because it is the remote
// command's own result.
TEST_F(Deploy, RemoteFailuresEndTheCommandWithAnError) {
    bin.add("ssh", 1);
    RunResult r = run({"prune"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, header("docker system prune -f on edge.host"));
    EXPECT_EQ(r.err, "Error: remote command on root@edge.host failed (exit status 1)\n");

    // A host starting with '-' is refused after lowercasing. Nothing is printed and ssh is not
    // started, so the call count stays at the one prune call.
    r = run({"status", "--target", "-oProxyCommand=x"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Refusing ssh host '-oproxycommand=x': a host must not begin with '-'\n");
    EXPECT_EQ(bin.calls("ssh").size(), 1u);
}

// Each script is looked up by a fixed relative path from the working directory upward and then run
// with bash.
TEST_F(Deploy, ScriptsAreFoundUpwardAndRunWithBash) {
    bin.add("bash", 0, "script ran\n");
    tree.write("scripts/deploy-v3-mainnet.sh", "");
    tree.write("APP&WEB/website-v2.9/scripts/deploy.sh", "");
    const fs::path deep = tree.path() / "APP&WEB/website-v2.9/src";
    fs::create_directories(deep);

    // From deep, website finds its script one level up, and server finds its script at the tree
    // root three levels up. Scripts found this way are passed to bash as absolute paths.
    RunResult r = run({"website"}, deep.string());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("Deploying Website") + "script ran\n");
    r = run({"server"}, deep.string());
    EXPECT_EQ(r.out, header("Deploying to edge.host") + "script ran\n");
    r = run({"server", "--target", "core"}, tree.str());
    EXPECT_EQ(r.out, header("Deploying to core.host") + "script ran\n");
    // --host is used in place of --target.
    r = run({"server", "--host", " Any.Host ", "--target", "core"}, tree.str());
    EXPECT_EQ(r.out, header("Deploying to  Any.Host ") + "script ran\n");  // shown as typed, target unused

    const auto calls = bin.calls("bash");
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].args, std::vector<std::string>{(tree.path() / "APP&WEB/website-v2.9/scripts/deploy.sh").string()});
    EXPECT_EQ(calls[1].args, std::vector<std::string>{(tree.path() / "scripts/deploy-v3-mainnet.sh").string()});
    // Run from the tree root, the script is found at the first step and passed relative, as
    // written.
    EXPECT_EQ(calls[2].args, std::vector<std::string>{"scripts/deploy-v3-mainnet.sh"});
    EXPECT_EQ(fs::path(calls[0].cwd), deep);  // the script runs where vorq runs
    // The script sees the same HOME that vorq was given, so the environment passes through.
    EXPECT_EQ(calls[0].env.at("HOME"), home.dir().str());
    EXPECT_TRUE(bin.calls("ssh").empty());
}

TEST_F(Deploy, ScriptFailures) {
    // With no script in the tree, the header is printed first and the error then names the
    // relative path that was searched for.
    RunResult r = run({"website"}, tree.str());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, header("Deploying Website"));
    EXPECT_EQ(r.err, "Error: Script not found from current working directory upward: APP&WEB/website-v2.9/scripts/deploy.sh\n");

    tree.write("scripts/deploy-v3-mainnet.sh", "");
    // A script that exits 2 ends the command with code 1, and the error names the script by its
    // relative path.
    bin.add("bash", 2);
    r = run({"server"}, tree.str());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Error: script scripts/deploy-v3-mainnet.sh failed (exit status 2)\n");
}

// A group with no subcommand is a usage error: exit code 2, nothing on stdout, and the usage text
// on stderr.
TEST_F(Deploy, GroupNeedsASubcommand) {
    const RunResult r = run({});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: vorq deploy [OPTIONS] SUBCOMMAND"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vorq::test

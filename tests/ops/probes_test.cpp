// The `ssh` probe, the PATH search through `which`, the upward search and the local script runner,
// in process, with recording fakes as the whole PATH.
#include <gtest/gtest.h>

#include <filesystem>

#include "ops_env.hpp"
#include "probes.hpp"

namespace vorq::test {
namespace {

namespace fs = std::filesystem;

// Every test here gets a fresh fakes folder as the whole PATH of this process. The ScopedEnv
// member is declared after bin, so bin.dir() exists when PATH is set. Members are destroyed in
// reverse order, so the old PATH comes back before the folder goes.
class LocalProbes : public ::testing::Test {
protected:
    FakeBin bin;
    ScopedEnv path{"PATH", bin.dir()};
};

TEST_F(LocalProbes, SshProbeRunsBatchModeAndWordsItsFailure) {
    struct Case {
        FakeBin::Answer answer;
        bool success;
        std::string failure;
    };
    // These cases show how the failure text is chosen. Stderr wins when it has non-blank content,
    // trimmed, with its lines joined by one space. Otherwise stdout is trimmed the same way. When
    // both are blank, a status phrase is used. A zero exit succeeds with an empty failure even
    // when both streams carry noise. An invalid byte in the output comes back as the replacement
    // character.
    const Case cases[] = {
        {{0, "noise\n", "noise\n"}, true, ""},
        {{255, "", "  root@h: Permission denied (publickey).\nsecond line\n"}, false,
         "root@h: Permission denied (publickey). second line"},
        {{1, "  out only \n\n", "  \n"}, false, "out only"},
        {{1, "", ""}, false, "process exited with status 1"},
        {{0, "", ""}, true, ""},
        {{2, "\xff bad\n", ""}, false, "\uFFFD bad"},
    };
    for (const Case& c : cases) {
        bin.add("ssh", c.answer);
        const auto outcome = ssh_probe("edge.example", "/k/id", "root", "true");
        // Only the call itself must succeed. An ssh that runs but fails is still a value with
        // success false; only an ssh that cannot be started is an error.
        ASSERT_TRUE(outcome) << outcome.error().message();
        EXPECT_EQ(outcome->success, c.success) << c.answer.err;
        EXPECT_EQ(outcome->failure, c.failure);
    }
    // Every case calls the probe with the same arguments, so checking the first call is enough.
    // The command is one final word after user@host, and the options forbid prompts and bound the
    // connect time.
    const auto calls = bin.calls("ssh");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().args,
              (std::vector<std::string>{"-i", "/k/id", "-o", "BatchMode=yes", "-o", "ConnectTimeout=5", "-o",
                                        "NumberOfPasswordPrompts=0", "-o", "StrictHostKeyChecking=accept-new",
                                        "root@edge.example", "true"}));

    // A fake that kills itself with SIGKILL: the failure names the signal's number and description
    // rather than an exit status.
    bin.add("ssh", 0, "", "kill -KILL $$");
    const auto killed = ssh_probe("h", "k", "u", "true");
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->failure, "process ended by signal 9 (Killed)");
}

TEST_F(LocalProbes, SshProbeErrors) {
    // The fakes folder is still empty here, so ssh cannot be started. The message names user@host,
    // and the OS error is its single cause.
    auto missing = ssh_probe("h", "k", "root", "true");  // no ssh on PATH
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "could not execute ssh probe against root@h");
    EXPECT_EQ(missing.error().causes(), std::vector<std::string>{"No such file or directory (os error 2)"});

    bin.add("ssh");
    // A user or host beginning with '-' would be read by ssh as an option. Each is refused before
    // ssh runs, which the empty call list below confirms.
    for (const auto& [user, host] : {std::pair{"-oProxyCommand=x", "h"}, std::pair{"root", "-h"}}) {
        EXPECT_FALSE(ssh_probe(host, "k", user, "true")) << user << host;
    }
    EXPECT_TRUE(bin.calls("ssh").empty());
}

TEST_F(LocalProbes, CommandInPathAsksWhich) {
    // command_in_path answers only through `which`; with no `which` on PATH the answer is false
    // rather than an error.
    EXPECT_FALSE(command_in_path("docker"));  // `which` itself missing
    bin.add("which", 0, "", "case \"$1\" in docker) exit 0;; *) exit 1;; esac");
    EXPECT_TRUE(command_in_path("docker"));
    EXPECT_FALSE(command_in_path("clinfo"));
    // Each lookup hands `which` just the name as its single argument, recorded in call order.
    EXPECT_EQ(bin.args("which"), (std::vector<std::vector<std::string>>{{"docker"}, {"clinfo"}}));
}

// From a/b/c, the nearest ancestor holding the script is a, so its copy wins over the one at the
// tree's root. Once the working directory itself holds it, the relative path is returned unchanged
// instead of an absolute one.
TEST(FindUpward, NearestAncestorOrTheRelativePathItself) {
    const TempDir tree;
    const fs::path deep = tree.path() / "a/b/c";
    fs::create_directories(deep);
    tree.write("a/scripts/x.sh", "");
    tree.write("scripts/x.sh", "");
    {
        const ScopedCwd cwd(deep);
        EXPECT_EQ(find_upward("scripts/x.sh"), (tree.path() / "a/scripts/x.sh").string());
        EXPECT_EQ(find_upward("scripts/none.sh"), std::nullopt);
    }
    tree.write("a/b/c/scripts/x.sh", "");
    {
        const ScopedCwd cwd(deep);
        EXPECT_EQ(find_upward("scripts/x.sh"), "scripts/x.sh");
    }
}

// A folder that cannot be examined counts as missing; the search goes on above it.
TEST(FindUpward, UnreadableFoldersAreSkipped) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const TempDir tree;
    fs::create_directories(tree.path() / "a/locked/b");
    tree.write("a/scripts/x.sh", "");
    const ScopedCwd cwd(tree.path() / "a/locked/b");
    // The working directory is entered first; only then does locked keep nothing but owner search
    // permission.
    fs::permissions(tree.path() / "a/locked", fs::perms::owner_exec);
    EXPECT_EQ(find_upward("scripts/x.sh"), (tree.path() / "a/scripts/x.sh").string());
}

// The working directory is tree/a/b, with scripts/deploy.sh two levels above it, on top of
// LocalProbes' PATH.
class ScriptRunner : public LocalProbes {
protected:
    TempDir tree;
    fs::path deep = tree.path() / "a/b";
    void SetUp() override {
        fs::create_directories(deep);
        tree.write("scripts/deploy.sh", "");
    }
};

TEST_F(ScriptRunner, RunsTheFoundScriptWithBashInTheWorkingDirectory) {
    bin.add("bash");
    const ScopedCwd cwd(deep);
    EXPECT_TRUE(run_local_script("scripts/deploy.sh"));
    const auto calls = bin.calls("bash");
    ASSERT_EQ(calls.size(), 1u);
    // bash gets the found absolute path as its only argument, yet runs in the caller's working
    // directory, not the script's folder.
    EXPECT_EQ(calls[0].args, std::vector<std::string>{(tree.path() / "scripts/deploy.sh").string()});
    EXPECT_EQ(fs::path(calls[0].cwd), deep);
}

TEST_F(ScriptRunner, Failures) {
    const ScopedCwd cwd(deep);
    auto missing = run_local_script("scripts/none.sh");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Script not found from current working directory upward: scripts/none.sh");

    // The script exists here but bash does not, so the error is the bare OS error without the
    // script's name.
    auto no_bash = run_local_script("scripts/deploy.sh");
    ASSERT_FALSE(no_bash);
    EXPECT_EQ(no_bash.error().message(), "No such file or directory (os error 2)");

    const std::string found = (tree.path() / "scripts/deploy.sh").string();
    bin.add("bash", 4);
    auto failed = run_local_script("scripts/deploy.sh");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "script " + found + " failed (exit status 4)");

    bin.add("bash", 130);  // the operator's Ctrl+C
    // Status 130 counts as success, while status 4 above is a failure.
    EXPECT_TRUE(run_local_script("scripts/deploy.sh"));
}

}  // namespace
}  // namespace vorq::test

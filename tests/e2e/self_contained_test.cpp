// vorq is one executable that opens the system's libcurl itself: a copy of it alone in an empty
// folder, and the copy `cmake --install` puts in place, reach an HTTP service; commands that make
// no request never load libcurl; a libcurl that cannot be loaded is named in the report, never
// shown as a service that is down.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fake_http.hpp"
#include "helpers.hpp"
#include "process.hpp"

namespace vorq::test {
namespace {

namespace fs = std::filesystem;
using Reply = FakeHttpServer::Reply;

// loopback_config_toml() with the agent service at `agent_url`.
std::string settings_with_agent(const std::string& agent_url) {
    std::string toml = loopback_config_toml();
    const std::string closed_agent = "url = \"http://127.0.0.1:1\"";
    const std::size_t at = toml.find(closed_agent);
    if (at == std::string::npos) {
        ADD_FAILURE() << "the loopback settings have no agent url line";
        return toml;
    }
    return toml.replace(at, closed_agent.size(), "url = \"" + agent_url + "\"");
}

// `program status` in a fresh HOME whose agent is `agent_url`, run from `cwd`.
RunResult status_of(const std::string& program, const std::string& agent_url, const std::string& cwd,
                    std::map<std::string, std::string> env = {}) {
    TempDir home;
    home.write(".vorq/vorq.toml", settings_with_agent(agent_url));
    RunOptions options;
    options.args = {"status"};
    options.env = std::move(env);
    options.env["HOME"] = home.str();
    options.cwd = cwd;
    return run_program(program, options);
}

// Paths of everything below `root`, relative to it, in order.
std::vector<std::string> tree_of(const fs::path& root) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        entries.push_back(fs::relative(entry.path(), root).string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

class SelfContained : public ::testing::Test {
protected:
    FakeHttpServer agent;
    void SetUp() override { agent.route("GET", "/health", Reply(200)); }
    std::string online() const { return ok("L3 agent     Ombrasel online  " + agent.base_url()); }
};

TEST_F(SelfContained, ACopyAloneInAnEmptyFolderReachesTheAgent) {
    const TempDir folder;
    const fs::path copy = folder.path() / "vorq";
    fs::copy_file(vorq_binary(), copy);
    ASSERT_EQ(tree_of(folder.path()), std::vector<std::string>{"vorq"});

    const RunResult r = status_of(copy.string(), agent.base_url(), folder.str());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(online()), std::string::npos) << r.out;
    ASSERT_EQ(agent.requests().size(), 1u);
    EXPECT_EQ(agent.requests()[0].path, "/health");
}

TEST_F(SelfContained, TheInstalledExecutableIsAllThereIsAndReachesTheAgent) {
    const TempDir prefix;
    RunOptions install;
    install.args = {"--install", VORQ_BUILD_DIR, "--prefix", prefix.str()};
    const RunResult installed = run_program(VORQ_CMAKE_COMMAND, install);
    ASSERT_EQ(installed.code, 0) << installed.out << installed.err;
    EXPECT_EQ(tree_of(prefix.path()), (std::vector<std::string>{"bin", "bin/vorq"}));

    const RunResult r = status_of((prefix.path() / "bin" / "vorq").string(), agent.base_url(), prefix.str());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(online()), std::string::npos) << r.out;
}

TEST_F(SelfContained, LibcurlIsNeverLinked) {
    RunOptions options;
    options.args = {vorq_binary()};
    const RunResult r = run_program("/usr/bin/ldd", options);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("libc.so.6"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("libcurl"), std::string::npos) << r.out;
}

// The dynamic loader's own trace (LD_DEBUG=files) names every library a run opens.
TEST_F(SelfContained, CommandsWithoutRequestsNeverLoadLibcurl) {
    const std::map<std::string, std::string> trace{{"LD_DEBUG", "files"}};
    const std::vector<std::vector<std::string>> quiet = {
        {"--version"}, {"version"}, {"--help"}, {"config", "show"}, {"node", "status"}};
    for (const auto& args : quiet) {
        RunOptions options;
        options.args = args;
        options.env = trace;
        const RunResult r = run_vorq(options);
        EXPECT_NE(r.err.find("file="), std::string::npos) << args.front() << ": no loader trace";
        EXPECT_EQ(r.err.find("libcurl"), std::string::npos) << args.front();
    }
    // The same trace of a command that asks the agent does show libcurl.
    const TempDir folder;
    const RunResult r = status_of(vorq_binary(), agent.base_url(), folder.str(), trace);
    EXPECT_NE(r.err.find("file=libcurl.so.4"), std::string::npos);
    EXPECT_NE(r.out.find(online()), std::string::npos) << r.out;
}

// A libcurl.so.4 that the dynamic loader finds first (LD_LIBRARY_PATH) but cannot use.
TEST_F(SelfContained, AnUnloadableLibcurlIsNamedNotCalledUnreachable) {
    const TempDir libraries;
    const fs::path broken = libraries.write("libcurl.so.4", "");
    const RunResult r =
        status_of(vorq_binary(), agent.base_url(), libraries.str(), {{"LD_LIBRARY_PATH", libraries.str()}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(err("L3 agent     " + agent.base_url() + " \u2014 cannot load libcurl: " + broken.string() +
                             ": file too short")),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("unreachable  "), std::string::npos) << r.out;
    EXPECT_TRUE(agent.requests().empty());
}

}  // namespace
}  // namespace vorq::test

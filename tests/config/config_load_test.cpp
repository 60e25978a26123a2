/*
 * Tests how vorq finds and loads its TOML settings: built-in defaults, the path under HOME, tilde
 * expansion, and load_config on missing, empty, foreign, unreadable and invalid files. ScopedEnv
 * holds HOME at a case's value, or unset, for one scope. TempHomeTest gives each LoadConfig test a
 * temporary home with write_config and config_file for the default path. Failures come back as a
 * Result whose error carries a message naming the path and a list of causes giving the underlying
 * reason.
 */
#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "config_test_env.hpp"

namespace vorq {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::TempHomeTest;

// Pins every built-in value, including addresses taken from build-time macros. The default
// topology hosts carry a VPN address, while TopologyHostConfig::defaults() has none.
TEST(ConfigDefaults, EveryFieldHasItsBuiltInValue) {
    const Config c = Config::defaults();
    // The fourth NodeConfig member is optional, so the websocket port is written as a uint16_t to
    // compare as present.
    EXPECT_EQ(c.node, (NodeConfig{"127.0.0.1", 8443, 8333, std::uint16_t{8445}}));
    EXPECT_EQ(c.pool, (PoolConfig{VORQ_EDGE_PUBLIC_ADDRESS, 8444}));
    EXPECT_EQ(c.miner, (MinerConfig{"", "", "auto", "auto", "pool"}));
    EXPECT_EQ(c.agent, (AgentConfig{"http://127.0.0.1:8002", "ombrasel-v2.2"}));
    ASSERT_TRUE(c.ombrix.has_value());
    EXPECT_EQ(*c.ombrix,
              (OmbrixConfig{"/models/ombrix-v2.2-q5_k_m.gguf", "llama_cpp", "cuda", 8002, 4096, 0.7f, 0.9f}));
    EXPECT_EQ(c.deploy, (DeployConfig{"edge", "~/.ssh/ssh-key-vorq-edge", "root"}));
    EXPECT_EQ(c.bridge.port, 8888);
    EXPECT_EQ(c.dao.port, 8081);
    EXPECT_TRUE(c.cli.auto_update_check);
    EXPECT_EQ(c.topology.core,
              (TopologyHostConfig{"127.0.0.1", 8443, 8333, "127.0.0.1", 8444, std::string(VORQ_CORE_VPN_ADDRESS)}));
    EXPECT_EQ(c.topology.edge, (TopologyHostConfig{VORQ_EDGE_VPN_ADDRESS, 8443, 8333, VORQ_EDGE_PUBLIC_ADDRESS, 8444,
                                                   std::string(VORQ_EDGE_VPN_ADDRESS)}));
    EXPECT_EQ(TopologyHostConfig::defaults(),
              (TopologyHostConfig{"127.0.0.1", 8443, 8333, "127.0.0.1", 8444, std::nullopt}));
}

// Changes to the clone must leave the source alone, and an absent ombrix section stays absent in
// the copy.
TEST(ConfigDefaults, CopyIsDeepAndKeepsAbsentSections) {
    Config source = Config::defaults();
    source.ombrix.reset();
    Config copy = source.clone();
    EXPECT_EQ(copy, source);
    EXPECT_FALSE(copy.ombrix.has_value());
    copy.agent.url = "changed";
    copy.topology.edge.vpn_ip.reset();
    EXPECT_EQ(source.agent.url, "http://127.0.0.1:8002");
    EXPECT_TRUE(source.topology.edge.vpn_ip.has_value());
}

TEST(ConfigPath, FollowsHome) {
    struct Case {
        std::optional<std::string> home;
        std::string expected;  // empty: the home-directory error
    };
    // A trailing slash on HOME is not doubled, and an empty HOME gives a relative path. An unset
    // HOME, or one holding the invalid UTF-8 byte 0xFF, fails with the home-directory message and
    // no causes.
    const Case cases[] = {
        {"/home/u", "/home/u/.vorq/vorq.toml"},
        {"/home/u/", "/home/u/.vorq/vorq.toml"},
        {"", ".vorq/vorq.toml"},
        {std::nullopt, ""},
        {std::string("/home/\xff"), ""},
    };
    for (const Case& c : cases) {
        // Holds HOME at this case's value, or unset for nullopt, while the case runs.
        ScopedEnv env("HOME", c.home);
        const Result<std::string> path = config_path();
        if (c.expected.empty()) {
            ASSERT_FALSE(path.ok());
            EXPECT_EQ(path.error().message(), "Cannot determine home directory");
            EXPECT_TRUE(path.error().causes().empty());
        } else {
            ASSERT_TRUE(path.ok());
            EXPECT_EQ(*path, c.expected);
        }
    }
}

TEST(ExpandTilde, OnlyTildeSlashIsReplaced) {
    struct Case {
        std::optional<std::string> home;
        std::string input;
        std::string expected;
    };
    // Only a leading "~/" is replaced, by HOME exactly as given. A trailing slash on HOME doubles
    // the slash, and an empty HOME leaves "/.ssh/id". An unset or non-UTF-8 HOME leaves the input
    // unchanged. A bare "~", "~root", "~\" and a tilde later in the path are all kept.
    const Case cases[] = {
        {"/home/u", "~/.ssh/id", "/home/u/.ssh/id"},
        {"/home/u/", "~/.ssh/id", "/home/u//.ssh/id"},
        {"", "~/.ssh/id", "/.ssh/id"},
        {std::nullopt, "~/.ssh/id", "~/.ssh/id"},
        {std::string("/h\xff"), "~/.ssh/id", "~/.ssh/id"},
        {"/home/u", "~", "~"},
        {"/home/u", "~/", "/home/u/"},
        {"/home/u", "~root/x", "~root/x"},
        {"/home/u", "~\\x", "~\\x"},
        {"/home/u", "", ""},
        {"/home/u", "/abs/~/x", "/abs/~/x"},
    };
    for (const Case& c : cases) {
        ScopedEnv env("HOME", c.home);
        EXPECT_EQ(expand_tilde(c.input), c.expected) << c.input;
    }
}

class LoadConfig : public TempHomeTest {};

// With no file at the default path, the defaults come back and no .vorq folder is made.
TEST_F(LoadConfig, MissingFileGivesDefaultsAndCreatesNothing) {
    const Result<Config> c = load_config(std::nullopt);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(*c, Config::defaults());
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".vorq"));

    // An empty path, a missing file and a path starting with "~" also yield the defaults without
    // error.
    for (const std::string& path : {std::string(""), home.str() + "/nothing/here.toml", std::string("~/x.toml")}) {
        const Result<Config> other = load_config(path);
        ASSERT_TRUE(other.ok()) << path;
        EXPECT_EQ(*other, Config::defaults());
    }
}

// A file holding only [agent] gives defaults for every other section except ombrix, which stays
// absent. The default ombrix settings appear only when no file is read at all.
TEST_F(LoadConfig, DefaultFileIsRead) {
    write_config("[agent]\nurl = \"http://x\"\nmodel = \"m\"\n");
    const Result<Config> c = load_config(std::nullopt);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->agent.url, "http://x");
    EXPECT_FALSE(c->ombrix.has_value());
    Config expected = Config::defaults();
    expected.ombrix.reset();
    expected.agent = {"http://x", "m"};
    EXPECT_EQ(*c, expected);
}

// The given path is read even with HOME unset, while the default lookup in the same state fails on
// the home directory.
TEST_F(LoadConfig, GivenPathIsUsedVerbatimAndHomeIsNotRead) {
    const std::filesystem::path other = home.write("other.toml", "[dao]\nport = 1\n");
    ScopedEnv no_home("HOME", std::nullopt);
    const Result<Config> c = load_config(other.string());
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->dao.port, 1);

    const Result<Config> failing = load_config(std::nullopt);
    ASSERT_FALSE(failing.ok());
    EXPECT_EQ(failing.error().message(), "Cannot determine home directory");
}

// Empty text, comments and blank lines, a lone byte order mark, and unknown keys or tables all
// give the defaults with ombrix absent. [Node] and [nodes] are ignored, so section names must
// match exactly, case included.
TEST_F(LoadConfig, EmptyCommentedAndForeignFilesGiveSectionDefaults) {
    Config expected = Config::defaults();
    expected.ombrix.reset();
    for (const std::string& text :
         {std::string(""), std::string("# only a comment\n\n   \n"), std::string("\xEF\xBB\xBF"),
          std::string("title = \"x\"\n[other]\na = 1\n[Node]\nrpc_host = 5\n[nodes]\nx = []\n")}) {
        write_config(text);
        const Result<Config> c = load_config(std::nullopt);
        ASSERT_TRUE(c.ok()) << text;
        EXPECT_EQ(*c, expected) << text;
    }
}

// The UTF-8 byte order mark before the first table is skipped, and the table after it is still
// read.
TEST_F(LoadConfig, ByteOrderMarkIsSkipped) {
    write_config("\xEF\xBB\xBF[dao]\nport = 7\n");
    const Result<Config> c = load_config(std::nullopt);
    ASSERT_TRUE(c.ok()) << c.error().report();
    EXPECT_EQ(c->dao.port, 7);
}

TEST_F(LoadConfig, UnreadableFilesAreReadErrors) {
    // A folder at the default path is no settings file; named with --config it fails on its read.
    std::filesystem::create_directories(home.path() / ".vorq" / "vorq.toml");
    Result<Config> c = load_config(std::nullopt);
    ASSERT_FALSE(c.ok());
    // Through the default path, the cause is the not-a-regular-file check, naming the path.
    EXPECT_EQ(c.error().message(), "Cannot read config: " + config_file());
    EXPECT_EQ(c.error().causes(), std::vector<std::string>{config_file() + " is not a regular file"});
    c = load_config(config_file());
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().message(), "Cannot read config: " + config_file());
    // The same folder passed explicitly gives the operating system's error text as the cause
    // instead.
    EXPECT_EQ(c.error().causes(), std::vector<std::string>{"Is a directory (os error 21)"});
    std::filesystem::remove(home.path() / ".vorq" / "vorq.toml");

    // Invalid UTF-8 inside a value (0xC3 followed by "(") is reported as a read error with a
    // stream cause, not as an invalid document.
    write_config("[agent]\nurl = \"\xC3\x28\"\n");
    c = load_config(std::nullopt);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().message(), "Cannot read config: " + config_file());
    EXPECT_EQ(c.error().causes(), std::vector<std::string>{"stream did not contain valid UTF-8"});

    // Root can read a file with mode 0, so the permission case runs only for other users.
    if (::geteuid() != 0) {
        ::chmod(config_file().c_str(), 0);
        c = load_config(std::nullopt);
        ASSERT_FALSE(c.ok());
        EXPECT_EQ(c.error().causes(), std::vector<std::string>{"Permission denied (os error 13)"});
    }
}

// A parse failure is reported as "Invalid config" with one cause. That cause is the parser's
// message: line and column, the source line, a caret marker under the faulty value, the
// description, and the key path.
TEST_F(LoadConfig, InvalidDocumentNamesThePathAndThePlace) {
    write_config("[node]\nrpc_host = \"h\"\nrpc_port = \"8443\"\np2p_port = 1\n");
    const Result<Config> c = load_config(std::nullopt);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().message(), "Invalid config: " + config_file());
    ASSERT_EQ(c.error().causes().size(), 1u);
    EXPECT_EQ(c.error().causes()[0],
              "TOML parse error at line 3, column 12\n"
              "  |\n"
              "3 | rpc_port = \"8443\"\n"
              "  |            ^^^^^^\n"
              "invalid type: string \"8443\", expected u16\n"
              "in `node.rpc_port`");

    write_config("[node]\n[node]\n");
    const Result<Config> twice = load_config(std::nullopt);
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().message(), "Invalid config: " + config_file());
    EXPECT_EQ(twice.error().causes()[0].rfind("TOML parse error at line 2, column ", 0), 0u)
        << twice.error().causes()[0];
}

}  // namespace
}  // namespace vorq

/*
 * Tests for setting one config value by key and for the config Show, Path and Set commands, each
 * run against a temporary HOME. Every set call goes through set_config_value with standard output
 * captured. Each test then checks three things: the returned Status, the printed line, and the
 * exact bytes of the settings file. The lock tests hold the settings lock from a second descriptor
 * in this process and check that writers wait the given time, then give up without writing.
 * Failure cases check that the file keeps its earlier bytes and that nothing is printed.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "commands/config.hpp"
#include "config/config.hpp"
#include "config_test_env.hpp"

namespace vorq {
namespace {

using test::TempHomeTest;

// The exact key list, in order, that follows an unknown-key error; it names 38 keys, matching the
// settable_config_keys count checked below.
const std::string k_valid_keys =
    "node.rpc_host, node.rpc_port, node.p2p_port, node.websocket_port, pool.host, pool.port, miner.wallet, "
    "miner.btc_wallet, miner.threads, miner.backend, miner.profile, agent.url, agent.model, ombrix.model_path, "
    "ombrix.backend, ombrix.device, ombrix.port, ombrix.max_context, ombrix.temperature, ombrix.top_p, "
    "deploy.ssh_key, deploy.ssh_user, deploy.default_server, bridge.port, dao.port, cli.auto_update_check, "
    "topology.core.rpc_host, topology.core.rpc_port, topology.core.p2p_port, topology.core.pool_host, "
    "topology.core.pool_port, topology.core.vpn_ip, topology.edge.rpc_host, topology.edge.rpc_port, "
    "topology.edge.p2p_port, topology.edge.pool_host, topology.edge.pool_port, topology.edge.vpn_ip";

class SetValue : public TempHomeTest {
protected:
    // Runs set_config_value with standard output captured.
    Status set(std::string_view key, std::string_view value, std::string* out = nullptr,
               std::chrono::milliseconds lock_wait = k_config_lock_wait) {
        // Output is captured even when the caller does not want it, so the printed line never
        // reaches the test log.
        testing::internal::CaptureStdout();
        Status status = set_config_value(key, value, lock_wait);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (out != nullptr) *out = printed;
        return status;
    }
    Config reloaded() const {
        // A nullopt path loads the default file under the temporary HOME. On failure the EXPECT
        // records it and a default Config is returned, so later checks still run.
        Result<Config> c = load_config(std::nullopt);
        EXPECT_TRUE(c.ok());
        return c.ok() ? *c : Config{};
    }
};

TEST_F(SetValue, WithoutAFileWritesTheDefaultsWithTheOneValue) {
    std::string out;
    // With no file present, the base is Config::defaults(), and the written text must equal its
    // TOML form with only the wallet changed.
    ASSERT_TRUE(set("miner.wallet", "vorq1abc", &out).ok());
    EXPECT_EQ(out, "\u2713 miner.wallet = vorq1abc\n");
    Config expected = Config::defaults();
    expected.miner.wallet = "vorq1abc";
    EXPECT_EQ(config_text(), *config_to_toml(expected));
}

TEST_F(SetValue, ConvertersAndTheirMessages) {
    struct Case {
        std::string key;
        std::string value;
        std::string error;  // empty: success
    };
    // Edges of each converter. For rpc_port, 65535 is accepted and 65536 is rejected. A leading
    // '+' passes, but a lone '+' and '-1' fail. Surrounding spaces are never trimmed. Error texts
    // are compared exactly.
    const Case cases[] = {
        {"node.rpc_port", "0", ""},
        {"node.rpc_port", "+8443", ""},
        {"node.rpc_port", "65535", ""},
        {"node.rpc_port", "65536", "number too large to fit in target type"},
        {"node.rpc_port", "70000", "number too large to fit in target type"},
        {"node.rpc_port", "", "cannot parse integer from empty string"},
        {"node.rpc_port", " 1", "invalid digit found in string"},
        {"node.rpc_port", "1 ", "invalid digit found in string"},
        {"node.rpc_port", "+", "invalid digit found in string"},
        {"node.rpc_port", "-1", "invalid digit found in string"},
        {"node.rpc_port", "1.0", "invalid digit found in string"},
        {"node.websocket_port", "x", "invalid digit found in string"},
        {"ombrix.max_context", "18446744073709551616", "number too large to fit in target type"},
        {"ombrix.max_context", "", "cannot parse integer from empty string"},
        {"ombrix.max_context", "9223372036854775807", ""},
        {"ombrix.temperature", "", "cannot parse float from empty string"},
        {"ombrix.temperature", "abc", "invalid float literal"},
        {"ombrix.temperature", " 0.7", "invalid float literal"},
        {"ombrix.temperature", "0.7.1", "invalid float literal"},
        {"ombrix.temperature", "1e", "invalid float literal"},
        {"ombrix.temperature", "e5", "invalid float literal"},
        {"ombrix.temperature", ".", "invalid float literal"},
        {"ombrix.temperature", "+", "invalid float literal"},
        {"ombrix.temperature", "0x10", "invalid float literal"},
        {"ombrix.temperature", "nan(1)", "invalid float literal"},
        {"ombrix.temperature", "1_0", "invalid float literal"},
        {"ombrix.top_p", "infinit", "invalid float literal"},
        {"ombrix.temperature", "0.7", ""},
        {"cli.auto_update_check", "True", "provided string was not `true` or `false`"},
        {"cli.auto_update_check", "", "provided string was not `true` or `false`"},
        {"cli.auto_update_check", "1", "provided string was not `true` or `false`"},
        {"cli.auto_update_check", "false", ""},
        {"miner.backend", "vulkan", ""},
        {"miner.wallet", std::string("\xff"), "invalid UTF-8 in the value"},
    };
    for (const Case& c : cases) {
        // Rewritten each round, so a successful case before cannot change the base that the
        // failure check compares the file against.
        write_config("[dao]\nport = 5\n");
        std::string out;
        const Status status = set(c.key, c.value, &out);
        if (c.error.empty()) {
            EXPECT_TRUE(status.ok()) << c.key << " " << c.value << ": " << status.error().message();
            // On success the key and the raw text are echoed unchanged, not the parsed value.
            EXPECT_EQ(out, "\u2713 " + c.key + " = " + c.value + "\n");
        } else {
            ASSERT_FALSE(status.ok()) << c.key << " " << c.value;
            EXPECT_EQ(status.error().message(), c.error) << c.key << " " << c.value;
            // Converter errors carry no causes, unlike the lock errors below.
            EXPECT_TRUE(status.error().causes().empty());
            EXPECT_EQ(out, "");
            // A failed conversion must leave the file byte-identical.
            EXPECT_EQ(config_text(), "[dao]\nport = 5\n") << c.key << " " << c.value;
        }
    }
}

TEST_F(SetValue, FloatTexts) {
    // Overflow becomes a signed infinity and underflow becomes 0. The last text is 1e-51 scaled by
    // e60, which gives exactly 1e9f, so digits and exponent are combined.
    const std::pair<std::string, float> cases[] = {
        {"0.7", 0.7f},
        {"+1", 1.0f},
        {"-2.5e-3", -2.5e-3f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"1E2", 100.0f},
        {"INF", INFINITY},
        {"-Infinity", -INFINITY},
        {"1e39", INFINITY},
        {"-1e39", -INFINITY},
        {"1e-50", 0.0f},
        {"3.4028235e38", 3.4028235e38f},
        {"1e-45", 1e-45f},
        {std::string(100, '0') + "1e-50", 0.0f},
        {"0.000000000000000000000000000000000000000000000000001e60", 1e9f},
    };
    for (const auto& [text, value] : cases) {
        ASSERT_TRUE(set("ombrix.top_p", text).ok()) << text;
        // Floats are compared exactly, and infinities compare equal.
        EXPECT_EQ(reloaded().ombrix->top_p, value) << text;
    }
    // A signed NaN is accepted; it is checked with isnan because NaN never equals itself.
    ASSERT_TRUE(set("ombrix.top_p", "-NaN").ok());
    EXPECT_TRUE(std::isnan(reloaded().ombrix->top_p));
}

TEST_F(SetValue, TextsArePlacedExactlyAndOptionalsBecomePresent) {
    // The file has [topology.core] without vpn_ip and no [topology.edge] at all.
    write_config("[topology.core]\nrpc_host = \"c\"\nrpc_port = 1\np2p_port = 2\npool_host = \"p\"\npool_port = 3\n");
    // An empty text makes the optional present and empty, not absent.
    ASSERT_TRUE(set("topology.core.vpn_ip", "").ok());
    ASSERT_TRUE(set("agent.model", "  spaced  ").ok());
    // Setting an edge field brings in a whole edge section, since the file had none.
    ASSERT_TRUE(set("topology.edge.pool_port", "3333").ok());
    ASSERT_TRUE(set("node.websocket_port", "9").ok());
    const Config c = reloaded();
    EXPECT_EQ(c.topology.core.vpn_ip, std::string(""));
    EXPECT_EQ(c.agent.model, "  spaced  ");
    EXPECT_EQ(c.topology.edge.pool_port, 3333);
    // pool.port was never set and reads back as 8444.
    EXPECT_EQ(c.pool.port, 8444);
    EXPECT_EQ(c.node.websocket_port, std::uint16_t{9});
    // Because vpn_ip is present but empty, validation warns about it first.
    EXPECT_EQ(validate_config(c).warnings.front(), "topology.core.vpn_ip is empty");
}

TEST_F(SetValue, OmbrixKeyBringsTheWholeDefaultSection) {
    write_config("[dao]\nport = 5\n");
    // The file has no [ombrix], so setting one key writes every default ombrix field with only
    // port changed. The unrelated dao value survives.
    ASSERT_TRUE(set("ombrix.port", "9000").ok());
    OmbrixConfig expected = OmbrixConfig::defaults();
    expected.port = 9000;
    EXPECT_EQ(reloaded().ombrix, expected);
    EXPECT_EQ(reloaded().dao.port, 5);
}

TEST_F(SetValue, MaxContextThatCannotBeWrittenLeavesTheFile) {
    write_config("[dao]\nport = 5\n");
    std::string out;
    // This is the u64 maximum. It parses, since the converter cases accept up to
    // 9223372036854775807 only as a success shown, but it cannot be written. The error comes
    // before any file change.
    const Status status = set("ombrix.max_context", "18446744073709551615", &out);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), "out-of-range value for u64 type");
    EXPECT_EQ(out, "");
    EXPECT_EQ(config_text(), "[dao]\nport = 5\n");
}

TEST_F(SetValue, UnknownKeysChangeNothing) {
    // Keys match whole and case-sensitively, with no trimming, and a section name alone is not a
    // key. With no file present, none is created.
    for (const char* key : {"Node.rpc_port", "node", "nosuch.key", " node.rpc_host", "topology.core"}) {
        const Status status = set(key, "1");
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().message(),
                  std::string("Unknown config key: ") + key + ". Valid keys: " + k_valid_keys);
        EXPECT_FALSE(config_exists());
    }
    write_config("# keep me\n[dao]\nport = 5\n");
    ASSERT_FALSE(set("nosuch.key", "1").ok());
    // A rejected key leaves an existing file intact, comment included.
    EXPECT_EQ(config_text(), "# keep me\n[dao]\nport = 5\n");
    EXPECT_EQ(settable_config_keys().size(), 38u);
}

TEST_F(SetValue, BrokenDefaultFileIsTheError) {
    write_config("[node\n");
    const Status status = set("miner.wallet", "x");
    ASSERT_FALSE(status.ok());
    // An unparsable default file makes set fail with the file path in the message, and the file is
    // not rewritten.
    EXPECT_EQ(status.error().message(), "Invalid config: " + config_file());
    EXPECT_EQ(config_text(), "[node\n");
}

TEST_F(SetValue, StandardDocumentReplacesCommentsAndUnknownKeys) {
    // The file has a comment, an unknown key foo and no [ombrix].
    write_config("# comment\n[cli]\nauto_update_check = true\nfoo = 1\n[agent]\nmodel = \"m\"\nurl = \"u\"\n");
    ASSERT_TRUE(set("cli.auto_update_check", "false").ok());
    Config expected = Config::defaults();
    // Because the file lacked [ombrix], the rewrite leaves it absent. The comment and foo are
    // dropped, and the agent values are kept.
    expected.ombrix.reset();
    expected.cli.auto_update_check = false;
    expected.agent = {"u", "m"};
    EXPECT_EQ(config_text(), *config_to_toml(expected));
}

// The settings lock held as another process would hold it, while the object lives.
class HeldLock {
public:
    // Opened with its own descriptor, the flock conflicts with the lock taken by set_config_value,
    // even inside this process.
    explicit HeldLock(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
    }
    // Closing the descriptor releases the lock.
    ~HeldLock() { ::close(m_fd); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int m_fd;
};

TEST_F(SetValue, AHeldLockIsWaitedForThenGivenUpWithoutWriting) {
    write_config("[bridge]\nport = 1\n");
    const std::string lock = config_file() + ".lock";
    EXPECT_EQ(config_lock_path().value(), lock);
    {
        const HeldLock held(lock);
        std::string out;
        const auto started = std::chrono::steady_clock::now();
        // The wait is 30 ms. The call must take at least that long, then fail with the wait in the
        // message and print nothing.
        const Status status = set("bridge.port", "2000", &out, std::chrono::milliseconds(30));
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(30));
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(),
                  Error("Cannot lock the settings: " + lock + " is held by another process (waited 30 ms)"));
        EXPECT_EQ(out, "");
        // The whole-record write of the wizard waits for the same lock.
        const Status whole = save_config(Config::defaults(), std::chrono::milliseconds(0));
        ASSERT_FALSE(whole.ok());
        EXPECT_EQ(whole.error().message(),
                  "Cannot lock the settings: " + lock + " is held by another process (waited 0 ms)");
        EXPECT_EQ(config_text(), "[bridge]\nport = 1\n");
    }
    // Released: the same change goes through, and the lock file stays for the next one.
    ASSERT_TRUE(set("bridge.port", "2000", nullptr, std::chrono::milliseconds(0)).ok());
    EXPECT_EQ(reloaded().bridge.port, 2000);
    // The lock file is not deleted after use.
    EXPECT_TRUE(std::filesystem::is_regular_file(lock));
}

TEST_F(SetValue, TheLockFileMustBeAPlainFileOfItsOwn) {
    write_config("[bridge]\nport = 1\n");
    const std::string lock = config_file() + ".lock";
    // A FIFO at the lock path is refused with a cause saying it is not a regular file.
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    Status status = set("bridge.port", "2");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), Error("Cannot lock the settings: " + lock, {lock + " is not a regular file"}));
    std::filesystem::remove(lock);

    // The link's target does not exist. The open refuses to follow the link, so the target is
    // never created, and the OS error becomes the cause.
    std::filesystem::create_symlink(home.path() / "elsewhere", lock);
    status = set("bridge.port", "2");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), Error("Cannot lock the settings: " + lock, {"Too many levels of symbolic links (os error 40)"}));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "elsewhere"));
    EXPECT_EQ(config_text(), "[bridge]\nport = 1\n");
}

class ConfigCommands : public TempHomeTest {};

TEST_F(ConfigCommands, ShowPathAndSetWorkOnTheirFiles) {
    Config loaded = Config::defaults();
    loaded.ombrix.reset();
    loaded.agent.url = "http://other";

    testing::internal::CaptureStdout();
    // Show prints the passed record's TOML plus a newline, without reading the file.
    ASSERT_TRUE(run_config_command(loaded, config_command::Show{}).ok());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), *config_to_toml(loaded) + "\n");

    testing::internal::CaptureStdout();
    ASSERT_TRUE(run_config_command(Config::defaults(), config_command::Show{}).ok());
    const std::string shown = testing::internal::GetCapturedStdout();
    // The line count pins the size of the full default document.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 60);

    testing::internal::CaptureStdout();
    ASSERT_TRUE(run_config_command(loaded, config_command::Path{}).ok());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), config_file() + "\n");

    testing::internal::CaptureStdout();
    // Set ignores the passed record and starts from the file, here absent, so its agent.url change
    // does not appear.
    ASSERT_TRUE(run_config_command(loaded, config_command::Set{"dao.port", "1"}).ok());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\u2713 dao.port = 1\n");
    // The loaded record plays no part: the default file (here absent) is the base.
    Config expected = Config::defaults();
    expected.dao.port = 1;
    EXPECT_EQ(config_text(), *config_to_toml(expected));

    loaded.ombrix = OmbrixConfig::defaults();
    loaded.ombrix->max_context = UINT64_MAX;
    testing::internal::CaptureStdout();
    // max_context at the u64 maximum cannot be turned into TOML, so Show fails before printing
    // anything.
    const Status show = run_config_command(loaded, config_command::Show{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(show.ok());
    EXPECT_EQ(show.error().message(), "out-of-range value for u64 type");

    // Unsetting HOME makes Path fail. The scope ends with the test, and the old value is restored.
    test::ScopedEnv no_home("HOME", std::nullopt);
    const Status path = run_config_command(loaded, config_command::Path{});
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error().message(), "Cannot determine home directory");
}

}  // namespace
}  // namespace vorq

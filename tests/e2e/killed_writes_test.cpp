// Black-box runs of vorq's file writers killed (SIGKILL) at random moments, and the sweep of
// temporaries that earlier runs left behind. A killed writer must leave the target whole and
// readable, and no file holding new content under any other name.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/config.hpp"
#include "file_write.hpp"
#include "helpers.hpp"
#include "process.hpp"
#include "wallet/wallet_file.hpp"

namespace vorq::test {
namespace {

namespace fs = std::filesystem;

constexpr int k_runs = 30;

RunOptions options_in(const TempDir& home, std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    options.env = {{"HOME", home.str()}};
    return options;
}

// How long after its start a whole run of `args` puts its file at `target` in `folder` (seen
// through inotify as the name appearing there by a rename or a link).
std::chrono::microseconds moment_of_naming(const TempDir& home, const std::vector<std::string>& args,
                                           const fs::path& folder, const std::string& target) {
    fs::create_directories(folder);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CREATE), 0);
    const auto started = std::chrono::steady_clock::now();
    RunningProgram program(vorq_binary(), options_in(home, args));
    std::chrono::microseconds named{0};
    alignas(inotify_event) char events[4096];
    while (named.count() == 0) {
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, 30000) <= 0) break;
        const ssize_t n = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && target == event->name) {
                named = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                              started);
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    const RunResult r = program.finish(std::chrono::seconds(30));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_GT(named.count(), 0) << "the file was never named";
    return named;
}

// Kill moments spread over the stretch of a run that leads up to its write and a little beyond,
// where a writer's temporary files would live.
std::uniform_int_distribution<std::int64_t> moments_around(std::chrono::microseconds naming) {
    return std::uniform_int_distribution<std::int64_t>(naming.count() * 7 / 10, naming.count() * 11 / 10);
}

// Starts `args` and kills it after `delay` (a run that ended before is only reaped).
void run_and_kill(const TempDir& home, const std::vector<std::string>& args, std::chrono::microseconds delay) {
    RunningProgram program(vorq_binary(), options_in(home, args));
    std::this_thread::sleep_for(delay);
}  // the program's owner kills it with SIGKILL and reaps it

// Checks the folder after a killed run: `target` is there and `readable`; `extra` names may be
// there too; anything else is a failure. The one moment a temporary can stay is a kill between
// its link and its rename (the last two calls of a write, after the content is complete and on
// disk; no system call names and replaces a file in one step): such a file must then be whole
// like the target, and the next write removes it. Its name goes to `complete`.
template <class Readable>
void check_after_kill(const fs::path& folder, const std::string& target, const std::vector<std::string>& extra,
                      Readable readable, std::set<std::string>& complete) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == target || std::find(extra.begin(), extra.end(), name) != extra.end()) continue;
        if (is_temporary_name_for(name, target)) {
            complete.insert(name);
            EXPECT_TRUE(readable(entry.path())) << name << " is not whole";
            continue;
        }
        ADD_FAILURE() << "left behind: " << name;
    }
    EXPECT_TRUE(readable(folder / target)) << target << " is not whole";
}

TEST(KilledWrites, AKilledWalletWriteLeavesNoKeyBehindAndTheWalletWhole) {
    TempDir home;
    home.write(".vorq/vorq.toml", loopback_config_toml());
    const fs::path folder = home.path() / "wallets";
    const std::vector<std::string> args = {"wallet", "new", "--out", (folder / "w.json").string(), "--force"};
    const auto naming = moment_of_naming(home, args, folder, "w.json");
    const auto readable = [](const fs::path& path) {
        return wallet_load(path).ok() && mode_of(path) == 0600u;
    };

    std::mt19937_64 random(std::random_device{}());
    auto moment = moments_around(naming);
    std::set<std::string> complete;
    for (int i = 0; i < k_runs; ++i) {
        run_and_kill(home, args, std::chrono::microseconds(moment(random)));
        check_after_kill(folder, "w.json", {}, readable, complete);
    }
    RecordProperty("complete_temporaries_after_kills", static_cast<int>(complete.size()));
    // The next whole write leaves the wallet alone in its folder.
    EXPECT_EQ(run_vorq_home(home, options_in(home, args)).code, 0);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"w.json"});
}

TEST(KilledWrites, AKilledSettingsChangeLeavesNoTemporaryAndTheFileWhole) {
    TempDir home;
    home.write(".vorq/vorq.toml", loopback_config_toml());
    const fs::path folder = home.path() / ".vorq";
    const auto readable = [](const fs::path& path) { return load_config(path.string()).ok(); };
    const auto naming = moment_of_naming(home, {"config", "set", "miner.threads", "1"}, folder, "vorq.toml");

    std::mt19937_64 random(std::random_device{}());
    auto moment = moments_around(naming);
    std::set<std::string> complete;
    for (int i = 0; i < k_runs; ++i) {
        run_and_kill(home, {"config", "set", "miner.threads", std::to_string(i)},
                     std::chrono::microseconds(moment(random)));
        check_after_kill(folder, "vorq.toml", {"vorq.toml.lock"}, readable, complete);
    }
    RecordProperty("complete_temporaries_after_kills", static_cast<int>(complete.size()));
    EXPECT_EQ(run_vorq_home(home, options_in(home, {"config", "set", "miner.threads", "7"})).code, 0);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"vorq.toml", "vorq.toml.lock"}));
}

// Under a file-size limit (`ulimit -f`) below the new file's size, the write fails with the
// system's reason through the ordinary report and exit code 1, instead of SIGXFSZ ending vorq with
// no word; the old file stays whole and nothing is left beside it.
TEST(KilledWrites, AWritePastTheFileSizeLimitFailsWithAReportAndKeepsTheOldFile) {
    struct Case {
        std::vector<std::string> args;
        std::string file;                 // the target, relative to HOME
        std::vector<std::string> beside;  // the names in its folder afterwards
        std::string err;
    };
    const Case cases[] = {
        {{"config", "set", "pool.port", "3333"}, ".vorq/vorq.toml", {"vorq.toml", "vorq.toml.lock"},
         "Error: File too large (os error 27)\n"},
        {{"wallet", "new", "--force", "-o", "w.json"}, "w.json", {".vorq", "w.json"},
         "Error: write w.json\n\nCaused by:\n    File too large\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir home;
        home.write(".vorq/vorq.toml", loopback_config_toml());
        home.write("w.json", "the old wallet\n");
        const std::string old = home.read(c.file);
        const fs::path folder = (home.path() / c.file).parent_path();
        RunOptions options = options_in(home, c.args);
        options.cwd = home.str();
        options.file_size_limit = 64;  // bytes: less than either document
        const RunResult r = run_program(vorq_binary(), options);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(home.read(c.file), old);
        EXPECT_EQ(names_in(folder), c.beside);
    }
}

TEST(KilledWrites, StaleTemporariesOfEarlierRunsAreSweptOnTheNextWrite) {
    TempDir home;
    home.write(".vorq/vorq.toml", loopback_config_toml());
    // What killed runs of earlier versions left: a wallet's plaintext and a settings document.
    home.write("w.json", "{}");
    home.write(".w.json.0123456789abcdef.tmp", "{\"secret_key_hex\": \"00\"}");
    home.write(".vorq/.vorq.toml.0a1b2c3d.tmp", "[node]\n");
    home.write(".vorq/.vorq.toml.0123456789abcdef.tmp", "[node]\n");
    // Neither a link of the pattern nor what it points to is touched.
    const fs::path victim = home.write("victim", "must stay");
    fs::create_symlink(victim, home.path() / ".w.json.fedcba9876543210.tmp");

    EXPECT_EQ(run_vorq_home(home, options_in(home, {"wallet", "new", "--out", home.str() + "/w.json", "--force"})).code, 0);
    EXPECT_EQ(run_vorq_home(home, options_in(home, {"config", "set", "miner.threads", "3"})).code, 0);

    EXPECT_FALSE(home.exists(".w.json.0123456789abcdef.tmp"));
    EXPECT_FALSE(home.exists(".vorq/.vorq.toml.0a1b2c3d.tmp"));
    EXPECT_FALSE(home.exists(".vorq/.vorq.toml.0123456789abcdef.tmp"));
    EXPECT_TRUE(fs::is_symlink(home.path() / ".w.json.fedcba9876543210.tmp"));
    EXPECT_EQ(home.read("victim"), "must stay");
    EXPECT_EQ(names_in(home.path() / ".vorq"), (std::vector<std::string>{"vorq.toml", "vorq.toml.lock"}));
}

}  // namespace
}  // namespace vorq::test

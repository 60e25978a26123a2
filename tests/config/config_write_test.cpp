/*
 * Tests for turning a Config into TOML text and saving it as the settings file. config_to_toml is
 * checked byte for byte against the default document, for leaving out optional parts, and for
 * refusing a max_context above the signed 64-bit range. float_for_toml and toml_string are checked
 * case by case. Round trips write hostile_config records and read them back with
 * parse_config_text, and a second check has Python's tomllib read the same text. The SaveConfig
 * tests run save_config under a temporary home and check the file mode, writing through a symlink,
 * and that the failures tried leave the old file unchanged.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "config/config_float.hpp"
#include "config_test_env.hpp"
#include "config/config_toml.hpp"

namespace vorq {
namespace {

using test::TempHomeTest;

// The exact text config_to_toml must produce for Config::defaults(), which save_config must also
// write. Sections and keys come in a fixed order, with one blank line between sections and none
// after the last. The two float keys hold 0.7f and 0.9f, so they appear as the decimals of those
// floats widened to double rather than as 0.7 and 0.9. The addresses are spliced in from macros at
// compile time.
const std::string k_default_document = std::string() +
                                       "[node]\n"
                                       "rpc_host = \"127.0.0.1\"\n"
                                       "rpc_port = 8443\n"
                                       "p2p_port = 8333\n"
                                       "websocket_port = 8445\n"
                                       "\n"
                                       "[pool]\n"
                                       "host = \"" VORQ_EDGE_PUBLIC_ADDRESS
                                       "\"\n"
                                       "port = 8444\n"
                                       "\n"
                                       "[miner]\n"
                                       "wallet = \"\"\n"
                                       "btc_wallet = \"\"\n"
                                       "threads = \"auto\"\n"
                                       "backend = \"auto\"\n"
                                       "profile = \"pool\"\n"
                                       "\n"
                                       "[agent]\n"
                                       "url = \"http://127.0.0.1:8002\"\n"
                                       "model = \"ombrasel-v2.2\"\n"
                                       "\n"
                                       "[ombrix]\n"
                                       "model_path = \"/models/ombrix-v2.2-q5_k_m.gguf\"\n"
                                       "backend = \"llama_cpp\"\n"
                                       "device = \"cuda\"\n"
                                       "port = 8002\n"
                                       "max_context = 4096\n"
                                       "temperature = 0.699999988079071\n"
                                       "top_p = 0.8999999761581421\n"
                                       "\n"
                                       "[deploy]\n"
                                       "default_server = \"edge\"\n"
                                       "ssh_key = \"~/.ssh/ssh-key-vorq-edge\"\n"
                                       "ssh_user = \"root\"\n"
                                       "\n"
                                       "[bridge]\n"
                                       "port = 8888\n"
                                       "\n"
                                       "[dao]\n"
                                       "port = 8081\n"
                                       "\n"
                                       "[cli]\n"
                                       "auto_update_check = true\n"
                                       "\n"
                                       "[topology.core]\n"
                                       "rpc_host = \"127.0.0.1\"\n"
                                       "rpc_port = 8443\n"
                                       "p2p_port = 8333\n"
                                       "pool_host = \"127.0.0.1\"\n"
                                       "pool_port = 8444\n"
                                       "vpn_ip = \"" VORQ_CORE_VPN_ADDRESS
                                       "\"\n"
                                       "\n"
                                       "[topology.edge]\n"
                                       "rpc_host = \"" VORQ_EDGE_VPN_ADDRESS
                                       "\"\n"
                                       "rpc_port = 8443\n"
                                       "p2p_port = 8333\n"
                                       "pool_host = \"" VORQ_EDGE_PUBLIC_ADDRESS
                                       "\"\n"
                                       "pool_port = 8444\n"
                                       "vpn_ip = \"" VORQ_EDGE_VPN_ADDRESS "\"\n";

// Texts that exercise every string form, quoting rule and escape.
const std::vector<std::string> k_hostile_texts = {
    "",
    "plain",
    "tab\there",
    "C:\\keys\\edge",
    "say \"hi\"",
    "it's \"x\"",
    "\"it's\"",
    "\"\"it's\"\"",
    "line1\nline2",
    "\nstarts with a line feed",
    "ends with a line feed\n",
    "a\\b'c",
    "a\\b'c\nd",
    "x\"\"\"y'",
    "'quoted'''",
    "a\rb",
    "a\r\nb",
    std::string("\x01\x7f\b\f\"\\\x1b[31m", 11),
    std::string("nul\0byte", 8),
    "\r\"\"\"\"\n",
    "\"\"\"\"\"\"\n'''\\",
    "\n\"\"\"\"\"\"\n\"",
    "h\u00e9llo \u2713 \U0001F600 \u0085\u00a0",
    "  leading and trailing  ",
};

TEST(WriteConfig, DefaultDocumentIsByteExact) {
    const Result<std::string> document = config_to_toml(Config::defaults());
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(*document, k_default_document);
    // The 59 line feeds are the keys and section headers plus the ten blank lines between the
    // eleven sections; the next test subtracts from this base.
    EXPECT_EQ(std::count(document->begin(), document->end(), '\n'), 59);
}

TEST(WriteConfig, AbsentPartsAreLeftOut) {
    Config c = Config::defaults();
    // Reset optional parts must vanish entirely instead of being written as empty values.
    c.ombrix.reset();
    c.node.websocket_port.reset();
    c.topology.core.vpn_ip.reset();
    c.topology.edge.vpn_ip.reset();
    c.cli.auto_update_check = false;
    const std::string document = *config_to_toml(c);
    EXPECT_EQ(document.find("[ombrix]"), std::string::npos);
    EXPECT_EQ(document.find("websocket_port"), std::string::npos);
    EXPECT_EQ(document.find("vpn_ip"), std::string::npos);
    // A false boolean is still written, directly between its header and the next section.
    EXPECT_NE(document.find("[cli]\nauto_update_check = false\n\n[topology.core]\n"), std::string::npos);
    // The count drops 9 for [ombrix] (its header, seven keys and the blank line after it), 1 for
    // websocket_port and 2 for the two vpn_ip lines.
    EXPECT_EQ(std::count(document.begin(), document.end(), '\n'), 59 - 9 - 1 - 2);
}

// Every case is written in plain decimal and never in exponent form, even 3.4e38 and 1e-45. Whole
// numbers keep a trailing .0 so TOML reads them as floats. Zero keeps its sign, NaN of either sign
// becomes nan, and the infinities become inf and -inf. For example double(0.1f) prints as
// 0.10000000149011612, the widened float, not 0.1.
TEST(WriteConfig, FloatRule) {
    const std::pair<double, std::string> cases[] = {
        {double(0.7f), "0.699999988079071"},
        {double(0.9f), "0.8999999761581421"},
        {0.5, "0.5"},
        {1.0, "1.0"},
        {double(0.1f), "0.10000000149011612"},
        {double(1e-7f), "0.00000010000000116860974"},
        {std::nan(""), "nan"},
        {-std::nan(""), "nan"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-2.5, "-2.5"},
        {double(3.4028234663852886e38f), "340282346638528860000000000000000000000.0"},
        {1e-45, "0.000000000000000000000000000000000000000000001"},
        {12345.678, "12345.678"},
    };
    // The value is streamed after a failure so the failing case can be told apart.
    for (const auto& [value, text] : cases) EXPECT_EQ(float_for_toml(value), text) << value;
}

TEST(WriteConfig, StringForms) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "\"\""},
        {"plain \u2713", "\"plain \u2713\""},
        {"a\tb", "\"a\\tb\""},
        {"C:\\keys\\edge", "'C:\\keys\\edge'"},
        {"say \"hi\"", "'say \"hi\"'"},
        {"it's \"x\"", "\"\"\"it's \"x\"\"\"\""},
        {"it's \"a\"\tb", "\"\"\"it's \"a\"\\tb\"\"\""},
        {"line1\nline2", "\"\"\"\nline1\nline2\"\"\""},
        {"a\\b'c", "'''a\\b'c'''"},
        {"a\\b'c\nd", "'''\na\\b'c\nd'''"},
        {"x\"\"\"y'", "'''x\"\"\"y''''"},
        {"a\rb", "\"a\\rb\""},
        {std::string("\x01\x7f\b\f\"\\\t", 7), "\"\\u0001\\u007F\\b\\f\\\"\\\\\\t\""},
        {"a\r\nb", "\"\"\"\na\\r\nb\"\"\""},
        {"\r\"\"\"\"\n", "\"\"\"\n\\r\"\"\\\"\"\n\"\"\""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(toml_string(text), expected) << text;
}

TEST(WriteConfig, MaxContextBeyondSignedRangeCannotBeWritten) {
    Config c = Config::defaults();
    // 2^63 - 1 is the largest TOML integer, since TOML integers are signed 64-bit. The field is
    // unsigned, so one more is refused with the error below.
    c.ombrix->max_context = 9223372036854775807ull;
    const Result<std::string> document = config_to_toml(c);
    ASSERT_TRUE(document.ok());
    EXPECT_NE(document->find("max_context = 9223372036854775807\n"), std::string::npos);
    c.ombrix->max_context += 1;
    const Result<std::string> too_big = config_to_toml(c);
    ASSERT_FALSE(too_big.ok());
    EXPECT_EQ(too_big.error().message(), "out-of-range value for u64 type");
}

// A record whose texts are all hostile, for round trips.
Config hostile_config(std::size_t offset) {
    // Starting from the defaults makes [ombrix] present, which the -> accesses below rely on.
    Config c = Config::defaults();
    // These are the 19 text fields, held by pointer so that one loop can fill them all.
    std::vector<std::string*> texts = {&c.node.rpc_host,
                                       &c.pool.host,
                                       &c.miner.wallet,
                                       &c.miner.btc_wallet,
                                       &c.miner.threads,
                                       &c.miner.backend,
                                       &c.miner.profile,
                                       &c.agent.url,
                                       &c.agent.model,
                                       &c.ombrix->model_path,
                                       &c.ombrix->backend,
                                       &c.ombrix->device,
                                       &c.deploy.default_server,
                                       &c.deploy.ssh_key,
                                       &c.deploy.ssh_user,
                                       &c.topology.core.rpc_host,
                                       &c.topology.core.pool_host,
                                       &c.topology.edge.rpc_host,
                                       &c.topology.edge.pool_host};
    // Field i gets text (i + offset) mod 24. As offset runs from 0 to 23, each field receives each
    // of the 24 texts once; for example, at offset 5 the first field gets the sixth text.
    for (std::size_t i = 0; i < texts.size(); ++i) *texts[i] = k_hostile_texts[(i + offset) % k_hostile_texts.size()];
    c.topology.core.vpn_ip = k_hostile_texts[(offset + 3) % k_hostile_texts.size()];
    c.topology.edge.vpn_ip = k_hostile_texts[(offset + 5) % k_hostile_texts.size()];
    // The other fields get edge values: port 0, a float that prints as a long fixed decimal,
    // negative zero, the largest writable max_context and a false boolean.
    c.node.websocket_port = 0;
    c.ombrix->temperature = 1e-7f;
    c.ombrix->top_p = -0.0f;
    c.ombrix->max_context = 9223372036854775807ull;
    c.cli.auto_update_check = false;
    return c;
}

TEST(WriteConfig, WrittenDocumentReadsBackEqual) {
    for (std::size_t offset = 0; offset < k_hostile_texts.size(); ++offset) {
        const Config c = hostile_config(offset);
        const Result<std::string> document = config_to_toml(c);
        ASSERT_TRUE(document.ok());
        const Result<Config> back = parse_config_text(*document);
        // On failure the written document and the parser's message are printed together.
        ASSERT_TRUE(back.ok()) << *document << "\n" << back.error().message();
        EXPECT_EQ(*back, c) << *document;
    }
    // The round trip also holds with optional parts absent, so absence is not read back as default
    // values.
    Config without = Config::defaults();
    without.ombrix.reset();
    without.topology.edge.vpn_ip.reset();
    without.node.websocket_port.reset();
    EXPECT_EQ(*parse_config_text(*config_to_toml(without)), without);

    Config special = Config::defaults();
    // These floats must read back bit-identical: both infinities, the largest finite float, the
    // smallest subnormal and 0.1f.
    for (const float value : {INFINITY, -INFINITY, 3.4028235e38f, 1e-45f, 0.1f}) {
        special.ombrix->temperature = value;
        EXPECT_EQ(parse_config_text(*config_to_toml(special))->ombrix->temperature, value);
    }
    // NaN never equals itself, so it is checked with isnan instead of EXPECT_EQ.
    special.ombrix->temperature = NAN;
    EXPECT_TRUE(std::isnan(parse_config_text(*config_to_toml(special))->ombrix->temperature));
}

// Independent check: Python's tomllib reads the written document to the same values.
TEST(WriteConfig, PythonTomllibReadsTheSameValues) {
    // The test is skipped rather than failed when the interpreter is absent.
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    test::TempDir dir;
    // The script prints the parsed document as JSON. ensure_ascii escapes each non-ASCII
    // character, and nlohmann::json turns the escapes back into UTF-8 for comparison with the C++
    // strings.
    const char* script =
        "import json, sys, tomllib\n"
        "with open(sys.argv[1], 'rb') as f:\n"
        "    print(json.dumps(tomllib.load(f), ensure_ascii=True))\n";
    // Only every fourth offset is tried, six documents in all, so the interpreter is started six
    // times.
    for (std::size_t offset = 0; offset < k_hostile_texts.size(); offset += 4) {
        const Config c = hostile_config(offset);
        const auto file = dir.write("doc.toml", *config_to_toml(c));
        test::RunOptions options;
        options.args = {"-c", script, file.string()};
        const test::RunResult run = test::run_program("/usr/bin/python3", options);
        ASSERT_EQ(run.code, 0) << run.err;
        const nlohmann::json doc = nlohmann::json::parse(run.out);
        EXPECT_EQ(doc["node"]["rpc_host"], c.node.rpc_host);
        EXPECT_EQ(doc["pool"]["host"], c.pool.host);
        EXPECT_EQ(doc["miner"]["wallet"], c.miner.wallet);
        EXPECT_EQ(doc["miner"]["btc_wallet"], c.miner.btc_wallet);
        EXPECT_EQ(doc["miner"]["threads"], c.miner.threads);
        EXPECT_EQ(doc["miner"]["backend"], c.miner.backend);
        EXPECT_EQ(doc["miner"]["profile"], c.miner.profile);
        EXPECT_EQ(doc["agent"]["url"], c.agent.url);
        EXPECT_EQ(doc["agent"]["model"], c.agent.model);
        EXPECT_EQ(doc["ombrix"]["model_path"], c.ombrix->model_path);
        EXPECT_EQ(doc["ombrix"]["backend"], c.ombrix->backend);
        EXPECT_EQ(doc["ombrix"]["device"], c.ombrix->device);
        // tomllib yields a Python int, so the largest writable max_context must arrive as exactly
        // 2^63 - 1.
        EXPECT_EQ(doc["ombrix"]["max_context"], 9223372036854775807ll);
        // The JSON number is compared as a double with the widened float, which shows the fixed
        // decimal text loses no precision.
        EXPECT_EQ(doc["ombrix"]["temperature"].get<double>(), double(1e-7f));
        EXPECT_EQ(doc["deploy"]["default_server"], c.deploy.default_server);
        EXPECT_EQ(doc["deploy"]["ssh_key"], c.deploy.ssh_key);
        EXPECT_EQ(doc["deploy"]["ssh_user"], c.deploy.ssh_user);
        EXPECT_EQ(doc["cli"]["auto_update_check"], false);
        EXPECT_EQ(doc["node"]["websocket_port"], 0);
        for (const auto& [name, host] : {std::pair{"core", &c.topology.core}, std::pair{"edge", &c.topology.edge}}) {
            EXPECT_EQ(doc["topology"][name]["rpc_host"], host->rpc_host);
            EXPECT_EQ(doc["topology"][name]["pool_host"], host->pool_host);
            EXPECT_EQ(doc["topology"][name]["vpn_ip"], *host->vpn_ip);
        }
    }
}

class SaveConfig : public TempHomeTest {};

TEST_F(SaveConfig, CreatesFoldersAndWritesTheDocument) {
    ASSERT_TRUE(save_config(Config::defaults()).ok());
    EXPECT_EQ(config_text(), k_default_document);
    struct stat info {};
    ASSERT_EQ(::stat(config_file().c_str(), &info), 0);
    // The umask can only be read by setting it, so it is set to 0 and then restored at once to the
    // old value.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A new file gets 0666 minus the umask; for example, umask 022 gives 0644.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    // No temporary file is left beside it; the lock file stays.
    std::vector<std::string> names;
    // Listing the whole folder catches any leftover file, whatever its name.
    for (const auto& entry : std::filesystem::directory_iterator(home.path() / ".vorq"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"vorq.toml", "vorq.toml.lock"}));
}

TEST_F(SaveConfig, ReplacesTheWholeFileAndKeepsItsMode) {
    // The old file holds a comment and the unknown key timeout. save_config writes only what
    // config_to_toml produces, so both are gone afterwards.
    write_config("# a comment\n[agent]\nurl = \"u\"\nmodel = \"m\"\ntimeout = 5\n");
    ::chmod(config_file().c_str(), 0600);
    Config c = *load_config(std::nullopt);
    ASSERT_TRUE(save_config(c).ok());
    EXPECT_EQ(config_text(), *config_to_toml(c));
    EXPECT_EQ(config_text().find("timeout"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(config_file().c_str(), &info), 0);
    // A file that already exists keeps its 0600 mode instead of taking the umask default.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SaveConfig, WritesThroughALink) {
    const auto real = home.write("dotfiles/vorq.toml", "");
    std::filesystem::create_directories(home.path() / ".vorq");
    // config_file() becomes a symlink into dotfiles. After saving it must still be a link, and the
    // document must land in its target.
    std::filesystem::create_symlink(real, config_file());
    ASSERT_TRUE(save_config(Config::defaults()).ok());
    EXPECT_TRUE(std::filesystem::is_symlink(config_file()));
    EXPECT_EQ(home.read("dotfiles/vorq.toml"), k_default_document);
}

TEST_F(SaveConfig, FailuresKeepTheOldFile) {
    write_config("[dao]\nport = 1\n");
    Config c = Config::defaults();
    // UINT64_MAX cannot be written, so the save fails while building the text, before the file is
    // touched.
    c.ombrix->max_context = UINT64_MAX;
    const Status too_big = save_config(c);
    ASSERT_FALSE(too_big.ok());
    EXPECT_EQ(too_big.error().message(), "out-of-range value for u64 type");
    EXPECT_EQ(config_text(), "[dao]\nport = 1\n");

    // Root ignores permission bits, so the read-only folder cases run only for other users.
    if (::geteuid() != 0) {
        // With the lock file already there, the write itself is refused; without, taking the lock.
        const std::string lock = config_file() + ".lock";
        home.write(".vorq/vorq.toml.lock", "");
        ::chmod((home.path() / ".vorq").c_str(), 0500);
        // The folder is at 0500, so entries can be read but not created. Permissions are restored
        // before the asserts because a failing ASSERT returns at once and would leave a folder the
        // fixture cannot clean up.
        const Status denied = save_config(Config::defaults());
        ::chmod((home.path() / ".vorq").c_str(), 0700);
        ASSERT_FALSE(denied.ok());
        EXPECT_EQ(denied.error().message(), "Permission denied (os error 13)");
        EXPECT_EQ(config_text(), "[dao]\nport = 1\n");

        std::filesystem::remove(lock);
        ::chmod((home.path() / ".vorq").c_str(), 0500);
        const Status unlockable = save_config(Config::defaults());
        ::chmod((home.path() / ".vorq").c_str(), 0700);
        ASSERT_FALSE(unlockable.ok());
        // A failure to take the lock is wrapped: the message names the lock file and the operating
        // system error is attached as its cause.
        EXPECT_EQ(unlockable.error(), Error("Cannot lock the settings: " + lock, {"Permission denied (os error 13)"}));
        EXPECT_EQ(config_text(), "[dao]\nport = 1\n");
    }

    // A file where the folder should be: the folder cannot be created.
    std::filesystem::remove_all(home.path() / ".vorq");
    // A plain file named .vorq makes creating the folder fail with the operating system's
    // not-a-directory error.
    home.write(".vorq", "x");
    const Status blocked = save_config(Config::defaults());
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().message(), "Not a directory (os error 20)");
}

TEST_F(SaveConfig, NeedsHome) {
    // With HOME unset, save_config fails with this message.
    test::ScopedEnv no_home("HOME", std::nullopt);
    const Status status = save_config(Config::defaults());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), "Cannot determine home directory");
}

}  // namespace
}  // namespace vorq

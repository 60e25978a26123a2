/*
 * Drives parse_config_text directly over TOML strings, checking the diagnostics of documents that
 * must fail and the values read from those that pass. fault_of returns the error message, or
 * "(accepted)" for a document that parses, so a wrongly accepted document fails with a readable
 * value. parsed records a test failure and returns a value-initialised Config when parsing fails.
 * A fault table pins the place, the description and the key path of each diagnostic. Later tests
 * cover fallbacks for present tables, array forms, float narrowing, and non-ASCII text where the
 * library expects white space.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "config/config.hpp"

namespace vorq {
namespace {

// The diagnostic of a document that must fail.
std::string fault_of(const std::string& text) {
    const Result<Config> c = parse_config_text(text);
    // No diagnostic starts with this marker, so every place and path check against an accepted
    // document fails.
    if (c.ok()) return "(accepted)";
    return c.error().message();
}

// Returns the parsed config, or Config{} after the failure is recorded, so the checks that follow
// still run and report their own mismatches.
Config parsed(const std::string& text) {
    Result<Config> c = parse_config_text(text);
    EXPECT_TRUE(c.ok()) << text << "\n" << (c.ok() ? "" : c.error().message());
    return c.ok() ? *c : Config{};
}

// A [node] table with rpc_host, rpc_port and p2p_port set and no websocket_port.
const char* const k_node_ok = "[node]\nrpc_host = \"h\"\nrpc_port = 1\np2p_port = 2\n";

TEST(ReadSections, FaultsNameDescriptionPathAndPlace) {
    struct Case {
        std::string text;
        std::string place;        // "line L, column C"
        std::string description;  // the line after the marker
        std::string path;         // empty: no key path line
    };
    const Case cases[] = {
        {"[node]\nrpc_host = \"h\"\nrpc_port = 70000\np2p_port = 1\n", "line 3, column 12",
         "invalid value: integer 70000, expected u16", "node.rpc_port"},
        {"[node]\nrpc_host = \"h\"\nrpc_port = -1\np2p_port = 1\n", "line 3, column 12",
         "invalid value: integer -1, expected u16", "node.rpc_port"},
        {"[node]\nrpc_host = \"h\"\nrpc_port = 8443.0\np2p_port = 1\n", "line 3, column 12",
         "invalid type: float 8443.0, expected u16", "node.rpc_port"},
        {"[node]\n", "line 1, column 1", "missing field `rpc_host`", "node"},
        {"[node]\nrpc_host = \"h\"\np2p_port = 2\n", "line 1, column 1", "missing field `rpc_port`", "node"},
        {"[node]\nrpc_host = \"h\"\nrpc_prot = 1\nRPC_PORT = 1\np2p_port = 2\n", "line 1, column 1",
         "missing field `rpc_port`", "node"},
        // A wrong kind is reported before a missing key, and the first wrong value in the file wins.
        {"[node]\nrpc_port = \"8443\"\n", "line 2, column 12", "invalid type: string \"8443\", expected u16",
         "node.rpc_port"},
        {"[node]\nrpc_port = \"a\"\nrpc_host = 1\n", "line 2, column 12", "invalid type: string \"a\", expected u16",
         "node.rpc_port"},
        {"[node]\nrpc_host = \"h\"\nrpc_port = 1\np2p_port = 2\nwebsocket_port = true\n", "line 5, column 18",
         "invalid type: boolean true, expected u16", "node.websocket_port"},
        {"node = \"x\"\n", "line 1, column 8", "invalid type: string \"x\", expected struct NodeConfig", "node"},
        {"node = 5\n", "line 1, column 8", "invalid type: integer 5, expected struct NodeConfig", "node"},
        {"cli = true\n", "line 1, column 7", "invalid type: boolean true, expected struct CliConfig", "cli"},
        {"dao = 1.5\n", "line 1, column 7", "invalid type: float 1.5, expected struct DaoConfig", "dao"},
        {"bridge = \"b\"\n", "line 1, column 10", "invalid type: string \"b\", expected struct BridgeConfig", "bridge"},
        {"topology = 1\n", "line 1, column 12", "invalid type: integer 1, expected struct TopologyConfig", "topology"},
        {"node = [\"h\", 1, 2]\n", "line 1, column 8", "invalid length 3, expected struct NodeConfig with 4 elements",
         "node"},
        {"node = []\n", "line 1, column 8", "invalid length 0, expected struct NodeConfig with 4 elements", "node"},
        {"pool = [\"h\"]\n", "line 1, column 8", "invalid length 1, expected struct PoolConfig with 2 elements",
         "pool"},
        {"miner = []\n", "line 1, column 9", "invalid length 0, expected struct MinerConfig with 5 elements", "miner"},
        {"agent = [\"u\"]\n", "line 1, column 9", "invalid length 1, expected struct AgentConfig with 2 elements",
         "agent"},
        {"ombrix = []\n", "line 1, column 10", "invalid length 0, expected struct OmbrixConfig with 7 elements",
         "ombrix"},
        {"deploy = []\n", "line 1, column 10", "invalid length 0, expected struct DeployConfig with 3 elements",
         "deploy"},
        {"bridge = []\n", "line 1, column 10", "invalid length 0, expected struct BridgeConfig with 1 element",
         "bridge"},
        {"dao = []\n", "line 1, column 7", "invalid length 0, expected struct DaoConfig with 1 element", "dao"},
        {"topology = [[\"h\", 1, 2, \"p\", 3]]\n", "line 1, column 13",
         "invalid length 5, expected struct TopologyHostConfig with 6 elements", "topology.core"},
        {"node = [\"h\", \"1\", 2, 3]\n", "line 1, column 14", "invalid type: string \"1\", expected u16", "node"},
        {"bridge = [70000]\n", "line 1, column 11", "invalid value: integer 70000, expected u16", "bridge"},
        {"[[pool]]\nhost = \"h\"\nport = 1\n", "line 1, column 1", "invalid type: map, expected a string", "pool"},
        {"[[cli]]\n", "line 1, column 1", "invalid type: map, expected a boolean", "cli"},
        {"[ombrix]\n", "line 1, column 1", "missing field `model_path`", "ombrix"},
        {"[ombrix]\nmax_context = -1\n", "line 2, column 15", "invalid value: integer -1, expected u64",
         "ombrix.max_context"},
        {"[ombrix]\nmax_context = 4096.0\n", "line 2, column 15", "invalid type: float 4096.0, expected u64",
         "ombrix.max_context"},
        {"[ombrix]\ntemperature = \"0.7\"\n", "line 2, column 15", "invalid type: string \"0.7\", expected f32",
         "ombrix.temperature"},
        {"[ombrix]\ntop_p = [0.5]\n", "line 2, column 9", "invalid type: sequence, expected f32", "ombrix.top_p"},
        {"[cli]\nauto_update_check = \"false\"\n", "line 2, column 21",
         "invalid type: string \"false\", expected a boolean", "cli.auto_update_check"},
        {"[agent]\nurl = { a = 1 }\n", "line 2, column 7", "invalid type: map, expected a string", "agent.url"},
        {"[deploy]\nssh_key = 1979-05-27\n", "line 2, column 11",
         "invalid type: datetime 1979-05-27, expected a string", "deploy.ssh_key"},
        {"node = 1979-05-27T07:32:00Z\n", "line 1, column 8", "missing field `rpc_host`", "node"},
        {"[topology.core]\nrpc_host = 1\n", "line 2, column 12", "invalid type: integer 1, expected a string",
         "topology.core.rpc_host"},
        {"[topology.edge]\nrpc_host = \"h\"\n", "line 1, column 1", "missing field `rpc_port`", "topology.edge"},
        {"[topology]\ncore = 5\n", "line 2, column 8", "invalid type: integer 5, expected struct TopologyHostConfig",
         "topology.core"},
        {"topology = [5]\n", "line 1, column 13", "invalid type: integer 5, expected struct TopologyHostConfig",
         "topology.core"},
        {"[topology.edge]\nrpc_host = \"h\"\nrpc_port = 1\np2p_port = 1\npool_host = \"p\"\npool_port = 1\nvpn_ip = "
         "5\n",
         "line 7, column 10", "invalid type: integer 5, expected a string", "topology.edge.vpn_ip"},
        // Sections are read in file order, not in name order.
        {"[pool]\nport = \"x\"\n[node]\nrpc_port = \"y\"\n", "line 2, column 8",
         "invalid type: string \"x\", expected u16", "pool.port"},
        // Inline tables and dotted keys are tables like any other.
        {"node = { rpc_host = \"h\", rpc_port = 1.5 }\n", "line 1, column 37", "invalid type: float 1.5, expected u16",
         "node.rpc_port"},
        {"node.rpc_host = \"h\"\nnode.rpc_port = \"1\"\n", "line 2, column 17",
         "invalid type: string \"1\", expected u16", "node.rpc_port"},
        // Strings in messages are quoted with escapes.
        {"[miner]\nwallet = 1\nbackend = \"x\"\n", "line 2, column 10", "invalid type: integer 1, expected a string",
         "miner.wallet"},
        {"[pool]\nhost = \"h\"\nport = \"a\\\"b\\n\"\n", "line 3, column 8",
         "invalid type: string \"a\\\"b\\n\", expected u16", "pool.port"},
    };
    for (const Case& c : cases) {
        const std::string fault = fault_of(c.text);
        // The message must begin with the place line; rfind from position 0 works as a prefix
        // test.
        EXPECT_EQ(fault.rfind("TOML parse error at " + c.place + "\n", 0), 0u) << c.text << "\n" << fault;
        // The message must end with the description, then the key path line when the case names
        // one. The source excerpt between place and tail is not compared here.
        std::string tail = "\n" + c.description;
        if (!c.path.empty()) tail += "\nin `" + c.path + "`";
        EXPECT_TRUE(fault.ends_with(tail)) << c.text << "\n---\n" << fault;
    }
}

TEST(ReadSections, MarkerSpansTheFaultyPartAndMultiLineValues) {
    EXPECT_EQ(fault_of("# comment\n\n\n\n\n\n\n\n\n[bridge]\nport = \"éé\"\n"),
              "TOML parse error at line 11, column 8\n"
              "   |\n"
              "11 | port = \"éé\"\n"
              "   |        ^^^^\n"
              "invalid type: string \"éé\", expected u16\n"
              "in `bridge.port`");
    // For a value spread over several lines, only its first line is shown, with one caret under
    // the opening bracket. The error is about the whole sequence, not its wrong element.
    EXPECT_EQ(fault_of("[dao]\nport = [\n  1, \"x\"\n]\n[pool]\n"),
              "TOML parse error at line 2, column 8\n"
              "  |\n"
              "2 | port = [\n"
              "  |        ^\n"
              "invalid type: sequence, expected u16\n"
              "in `dao.port`");
    EXPECT_EQ(fault_of("[dao]\nport = 8081\n[dao]\n"),
              fault_of("[dao]\nport = 8081\n[dao]\n"));  // stable
    // A syntax error has no key path; only the line prefix and the echoed source line are checked.
    const std::string syntax = fault_of("[node\n");
    EXPECT_EQ(syntax.rfind("TOML parse error at line 1, column ", 0), 0u) << syntax;
    EXPECT_NE(syntax.find("\n1 | [node\n"), std::string::npos) << syntax;
}

TEST(ReadSections, ControlCharactersInTheShownLineAreNeutralised) {
    // A DEL in a comment is a syntax error; the line shown must not carry it to the terminal.
    const std::string fault = fault_of("# \x7f\n");
    EXPECT_EQ(fault.find('\x7f'), std::string::npos) << fault;
}

// Values are kept as written: spaces in a host are not trimmed, and ports take the whole range 0
// to 65535.
TEST(ReadSections, PresentTablesKeepTheirOwnFallbacks) {
    Config c = parsed(k_node_ok);
    EXPECT_EQ(c.node, (NodeConfig{"h", 1, 2, std::nullopt}));
    EXPECT_FALSE(c.ombrix.has_value());

    c = parsed("[node]\nrpc_host = \"  h \"\nrpc_port = 0\np2p_port = 65535\nwebsocket_port = 0\n");
    EXPECT_EQ(c.node, (NodeConfig{"  h ", 0, 65535, std::uint16_t{0}}));

    // Literal and multi-line strings read as plain strings, and unknown keys such as timeout and
    // extra are ignored.
    c = parsed("[agent]\nurl = 'u'\nmodel = \"\"\"m\"\"\"\ntimeout = 5\nextra = { a = [1, 2] }\n");
    EXPECT_EQ(c.agent, (AgentConfig{"u", "m"}));

    c = parsed("[cli]\n");
    EXPECT_TRUE(c.cli.auto_update_check);

    // An empty [topology] sets both hosts to TopologyHostConfig::defaults(), which has no VPN
    // address, unlike the hosts in Config::defaults().
    c = parsed("[topology]\n");
    EXPECT_EQ(c.topology.core, TopologyHostConfig::defaults());
    EXPECT_EQ(c.topology.edge, TopologyHostConfig::defaults());

    // With only core given, edge still falls back to TopologyHostConfig::defaults().
    c = parsed("[topology.core]\nrpc_host = \"c\"\nrpc_port = 1\np2p_port = 2\npool_host = \"p\"\npool_port = 3\n");
    EXPECT_EQ(c.topology.core, (TopologyHostConfig{"c", 1, 2, "p", 3, std::nullopt}));
    EXPECT_EQ(c.topology.edge, TopologyHostConfig::defaults());

    // With no topology, miner or deploy table at all, each of those sections equals its own
    // defaults().
    c = parsed("x = 1\n");
    EXPECT_EQ(c.topology, TopologyConfig::defaults());
    EXPECT_EQ(c.miner, MinerConfig::defaults());
    EXPECT_EQ(c.deploy, DeployConfig::defaults());
}

TEST(ReadSections, ArrayFormsAndDateTimes) {
    // An array fills the fields by position, and elements beyond the field count are ignored, as
    // the trailing fifth string shows.
    Config c = parsed("node = [\"h\", 1, 2, 3, \"ignored\"]\n");
    EXPECT_EQ(c.node, (NodeConfig{"h", 1, 2, std::uint16_t{3}}));
    c = parsed("node = [\"h\", 1, 2, 3]\n");
    EXPECT_EQ(c.node.websocket_port, std::uint16_t{3});

    // For cli, an empty array, a datetime or a local time leaves the default true; only a
    // one-element array sets the flag.
    EXPECT_TRUE(parsed("cli = []\n").cli.auto_update_check);
    EXPECT_FALSE(parsed("cli = [false]\n").cli.auto_update_check);
    EXPECT_TRUE(parsed("cli = 1979-05-27T07:32:00Z\n").cli.auto_update_check);
    EXPECT_TRUE(parsed("cli = 07:32:00\n").cli.auto_update_check);

    // For topology, an empty array or a date leaves both hosts at TopologyHostConfig::defaults().
    c = parsed("topology = []\n");
    EXPECT_EQ(c.topology.core, TopologyHostConfig::defaults());
    EXPECT_EQ(c.topology.edge, TopologyHostConfig::defaults());
    c = parsed("topology = 1979-05-27\n");
    EXPECT_EQ(c.topology.edge, TopologyHostConfig::defaults());

    // An array of two tables fills core from the first and edge from the second, and vpn_ip is set
    // only where given.
    c = parsed(
        "[[topology]]\nrpc_host = \"a\"\nrpc_port = 1\np2p_port = 2\npool_host = \"b\"\npool_port = 3\n"
        "[[topology]]\nrpc_host = \"c\"\nrpc_port = 4\np2p_port = 5\npool_host = \"d\"\npool_port = 6\n"
        "vpn_ip = \"v\"\n");
    EXPECT_EQ(c.topology.core, (TopologyHostConfig{"a", 1, 2, "b", 3, std::nullopt}));
    EXPECT_EQ(c.topology.edge, (TopologyHostConfig{"c", 4, 5, "d", 6, std::string("v")}));

    // The short sections read by position too: pool as host and port, dao as its single port,
    // deploy as three strings.
    c = parsed("pool = [\"h\", 9]\ndao = [7]\ndeploy = [\"s\", \"k\", \"u\"]\n");
    EXPECT_EQ(c.pool, (PoolConfig{"h", 9}));
    EXPECT_EQ(c.dao.port, 7);
    EXPECT_EQ(c.deploy, (DeployConfig{"s", "k", "u"}));
}

// max_context takes the largest signed 64-bit value, 9223372036854775807, without loss.
TEST(ReadSections, FloatsAreNarrowedToF32) {
    const auto ombrix_with = [](const std::string& temperature) {
        return "[ombrix]\nmodel_path = \"m\"\nbackend = \"b\"\ndevice = \"d\"\nport = 1\nmax_context = "
               "9223372036854775807\n"
               "temperature = " +
               temperature + "\ntop_p = 0.9\n";
    };
    // An integer is accepted for an f32 field and reads as 1.0.
    Config c = parsed(ombrix_with("1"));
    ASSERT_TRUE(c.ombrix.has_value());
    EXPECT_EQ(c.ombrix->temperature, 1.0f);
    EXPECT_EQ(c.ombrix->top_p, 0.9f);
    EXPECT_EQ(c.ombrix->max_context, 9223372036854775807ull);
    EXPECT_EQ(parsed(ombrix_with("0.7")).ombrix->temperature, 0.7f);
    // A value beyond the f32 range becomes an infinity of its sign rather than an error.
    // 3.4028235e38 is the largest finite f32 and stays finite, and the "-inf" and "nan" keywords
    // pass through.
    EXPECT_EQ(parsed(ombrix_with("1e300")).ombrix->temperature, INFINITY);
    EXPECT_EQ(parsed(ombrix_with("-1e39")).ombrix->temperature, -INFINITY);
    EXPECT_EQ(parsed(ombrix_with("3.4028235e38")).ombrix->temperature, 3.4028235e38f);
    EXPECT_EQ(parsed(ombrix_with("-inf")).ombrix->temperature, -INFINITY);
    EXPECT_TRUE(std::isnan(parsed(ombrix_with("nan")).ombrix->temperature));
}

// Characters outside ASCII where the library looks for white space: inside quoted keys, after a
// line-ending backslash, as stray characters. Valid documents read, invalid ones are faults.
TEST(ReadSections, NonAsciiWhereTheLibraryLooksForWhiteSpace) {
    // Reads quoted keys and a table header with non-ASCII names. It also reads a multi-line basic
    // string whose line-ending backslash drops the newline and the indentation after it, so only
    // the two non-ASCII characters remain in rpc_host.
    Config config = parsed("\"\xc3\xa9\" = 1\n[\"\xe2\xb4\x80\".\"\xef\xb9\xbf\"]\n[node]\nrpc_host = \"\"\"\\\n  \xc3\xa9\xe3\x80\x81\"\"\"\n"
                           "rpc_port = 1\np2p_port = 2\n");
    EXPECT_EQ(config.node.rpc_host, "\xc3\xa9\xe3\x80\x81");
    // Each stray non-ASCII character outside a string must give a parse error with a place: as a
    // bare key, alone, after a comment line, after a value, or inside a table header.
    for (const std::string stray : {"\xc3\xa9 = 1\n", "\xc2\xa1", "# comment\n\xe3\x80\x81", "a = 1 \xef\xb9\xbf\n",
                                    "[a \xc3\xa9]\n"}) {
        EXPECT_NE(fault_of(stray).find("TOML parse error at line"), std::string::npos) << stray;
    }
}

}  // namespace
}  // namespace vorq

// The grammars of `node`, `pool`, `topology` and `status`: defaults, readings and rejections, read
// through the same parser and readers as a typed command line.
#include <gtest/gtest.h>

#include "cli.hpp"
#include "node_test_env.hpp"

namespace vorq::test {
namespace {

// Runs the whole program with these arguments and returns its exit code and its captured stdout
// and stderr.
RunResult run_args(std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    return run_vorq(options);
}

// parse_command_line expects the program name as the first word, as in argv.
std::variant<Cli, ParserExit> parse(std::vector<std::string> words) {
    words.insert(words.begin(), "vorq");
    return parse_command_line(words);
}

// On a parser exit or a different command, it records a non-fatal failure and returns a
// default-constructed T, so a table loop keeps checking the remaining cases.
template <class T>
T command_of(const std::vector<std::string>& words) {
    auto parsed = parse(words);
    if (auto* exit = std::get_if<ParserExit>(&parsed)) {
        ADD_FAILURE() << "rejected: " << exit->text;
        return T{};
    }
    const Cli& cli = std::get<Cli>(parsed);
    if (!cli.command || !std::holds_alternative<T>(*cli.command)) {
        ADD_FAILURE() << "another command was read";
        return T{};
    }
    return std::get<T>(*cli.command);
}

// The same pattern one level down: the node command must hold alternative V, otherwise a failure
// is recorded and V{} is returned.
template <class V>
V node_variant(const std::vector<std::string>& words) {
    const NodeCommand node = command_of<NodeCommand>(words);
    EXPECT_TRUE(std::holds_alternative<V>(node));
    return std::holds_alternative<V>(node) ? std::get<V>(node) : V{};
}

// The pool counterpart of node_variant, with the same non-fatal failure and default return.
template <class V>
V pool_variant(const std::vector<std::string>& words) {
    const PoolCommand pool = command_of<PoolCommand>(words);
    EXPECT_TRUE(std::holds_alternative<V>(pool));
    return std::holds_alternative<V>(pool) ? std::get<V>(pool) : V{};
}

// Two levels down: it reads a node websocket command and then requires its inner command to hold
// V.
template <class V>
V websocket_variant(const std::vector<std::string>& words) {
    const auto ws = node_variant<node_command::Websocket>(words);
    EXPECT_TRUE(std::holds_alternative<V>(ws.command));
    return std::holds_alternative<V>(ws.command) ? std::get<V>(ws.command) : V{};
}

// node subcommands default their target to "core", and a target is kept as typed ("EDGE"), with no
// case folding at parse time. blocks defaults to 10 and accepts 0 through UINT64_MAX. An empty
// block id passes the grammar.
TEST(NodeGrammar, DefaultsAndPositionalOrder) {
    EXPECT_EQ(node_variant<node_command::Status>({"node", "status"}).target, "core");
    EXPECT_EQ(node_variant<node_command::Status>({"node", "status", "EDGE"}).target, "EDGE");
    EXPECT_EQ(node_variant<node_command::Peers>({"node", "peers"}).target, "core");
    EXPECT_EQ(node_variant<node_command::Mempool>({"node", "mempool", "vpn"}).target, "vpn");
    EXPECT_EQ(node_variant<node_command::Sync>({"node", "sync"}).target, "core");

    auto blocks = node_variant<node_command::Blocks>({"node", "blocks"});
    EXPECT_EQ(blocks.n, 10u);
    EXPECT_EQ(blocks.target, "core");
    blocks = node_variant<node_command::Blocks>({"node", "blocks", "5", "edge"});
    EXPECT_EQ(blocks.n, 5u);
    EXPECT_EQ(blocks.target, "edge");
    EXPECT_EQ(node_variant<node_command::Blocks>({"node", "blocks", "0"}).n, 0u);
    EXPECT_EQ(node_variant<node_command::Blocks>({"node", "blocks", "18446744073709551615"}).n, UINT64_MAX);

    const auto block = node_variant<node_command::Block>({"node", "block", "100"});
    EXPECT_EQ(block.id, "100");
    EXPECT_EQ(block.target, "core");
    EXPECT_EQ(node_variant<node_command::Block>({"node", "block", ""}).id, "");
    const auto tx = node_variant<node_command::Tx>({"node", "tx", "abc", "local"});
    EXPECT_EQ(tx.txid, "abc");
    EXPECT_EQ(tx.target, "local");

    auto rpc = node_variant<node_command::Rpc>({"node", "rpc", "getChainInfo"});
    EXPECT_EQ(rpc.method, "getChainInfo");
    EXPECT_EQ(rpc.params, "{}");
    EXPECT_EQ(rpc.target, "core");
    // For rpc the second positional is the params text, so "edge" becomes params and the target
    // stays "core".
    rpc = node_variant<node_command::Rpc>({"node", "rpc", "getChainInfo", "edge"});
    EXPECT_EQ(rpc.params, "edge");
    EXPECT_EQ(rpc.target, "core");
}

// --config is read as a global option whether it comes before or after the subcommand.
TEST(NodeGrammar, ConfigOptionBeforeOrAfter) {
    for (const auto& words : {std::vector<std::string>{"--config", "/tmp/x.toml", "node", "status"},
                              std::vector<std::string>{"node", "status", "--config", "/tmp/x.toml"}}) {
        auto parsed = parse(words);
        ASSERT_TRUE(std::holds_alternative<Cli>(parsed));
        const Cli& cli = std::get<Cli>(parsed);
        EXPECT_EQ(cli.config, "/tmp/x.toml");
        ASSERT_TRUE(cli.command && std::holds_alternative<NodeCommand>(*cli.command));
        EXPECT_EQ(std::get<node_command::Status>(std::get<NodeCommand>(*cli.command)).target, "core");
    }
}

TEST(NodeGrammar, WebsocketSubcommands) {
    auto subscribe = websocket_variant<websocket_command::Subscribe>({"node", "websocket", "subscribe", "foo"});
    EXPECT_EQ(subscribe.subscription, "foo");
    EXPECT_EQ(subscribe.address, std::nullopt);
    // The address option is accepted in both its short and long forms.
    for (const std::string form : {"-a", "--address"}) {
        subscribe = websocket_variant<websocket_command::Subscribe>({"node", "websocket", "subscribe", "new_blocks", form, "X"});
        EXPECT_EQ(subscribe.address, "X");
    }
    EXPECT_EQ(websocket_variant<websocket_command::Unsubscribe>({"node", "websocket", "unsubscribe", "s1"}).subscription_id,
              "s1");
    auto listen = websocket_variant<websocket_command::Listen>({"node", "websocket", "listen"});
    EXPECT_EQ(listen.host, std::nullopt);
    EXPECT_EQ(listen.port, std::nullopt);
    // Ports 0 and 65535 are both accepted, in separate or "--port=" form, and options may come in
    // any order.
    listen = websocket_variant<websocket_command::Listen>({"node", "websocket", "listen", "-p", "0", "-h", "h1"});
    EXPECT_EQ(listen.port, 0);
    EXPECT_EQ(listen.host, "h1");
    listen = websocket_variant<websocket_command::Listen>({"node", "websocket", "listen", "--port=65535", "--host", "h2"});
    EXPECT_EQ(listen.port, 65535);
    EXPECT_EQ(listen.host, "h2");
}

// pool subcommands default their target to "edge". --address may come before or after the target,
// in either spelling form.
TEST(PoolGrammar, DefaultsAndAddress) {
    EXPECT_EQ(pool_variant<pool_command::Stats>({"pool", "stats"}).target, "edge");
    EXPECT_EQ(pool_variant<pool_command::Miners>({"pool", "miners", "core"}).target, "core");
    EXPECT_EQ(pool_variant<pool_command::Config>({"pool", "config"}).target, "edge");
    auto earnings = pool_variant<pool_command::Earnings>({"pool", "earnings"});
    EXPECT_EQ(earnings.address, std::nullopt);
    EXPECT_EQ(earnings.target, "edge");
    for (const auto& words : {std::vector<std::string>{"pool", "earnings", "--address", "X", "core"},
                              std::vector<std::string>{"pool", "earnings", "core", "--address=X"}}) {
        earnings = pool_variant<pool_command::Earnings>(words);
        EXPECT_EQ(earnings.address, "X");
        EXPECT_EQ(earnings.target, "core");
    }
    // An explicitly empty address is kept as "" and not treated as absent.
    EXPECT_EQ(pool_variant<pool_command::Earnings>({"pool", "earnings", "--address", ""}).address, "");
}

TEST(TopologyGrammar, SubcommandsAndStatus) {
    EXPECT_EQ(command_of<TopologyCommand>({"topology", "status"}), TopologyCommand::Status);
    EXPECT_EQ(command_of<TopologyCommand>({"topology", "e2e"}), TopologyCommand::E2e);
    EXPECT_EQ(command_of<TopologyCommand>({"topology", "config"}), TopologyCommand::Config);
    // A bare status must parse as cmd::Status. The value is discarded; only a recorded failure
    // matters.
    command_of<cmd::Status>({"status"});
}

// Every case must end the parse with exit code 2 and an "error: " text on stderr. The cases are: a
// word or out-of-range number as a count, a missing required id, an extra positional, wrong case
// or a prefix of a subcommand, port 65536, an option with no value, -a not being a pool option,
// and topology or status given a target.
TEST(Grammar, Rejections) {
    const std::vector<std::vector<std::string>> cases = {
        {"node", "blocks", "edge"},
        {"node", "blocks", "18446744073709551616"},
        {"node", "blocks", "-1"},
        {"node", "block"},
        {"node", "tx"},
        {"node", "rpc"},
        {"node", "status", "core", "extra"},
        {"node", "Status"},
        {"node", "stat"},
        {"node", "websocket", "subscribe"},
        {"node", "websocket", "unsubscribe"},
        {"node", "websocket", "listen", "-p", "65536"},
        {"node", "websocket", "listen", "-h"},
        {"pool", "earnings", "--address"},
        {"pool", "stats", "edge", "extra"},
        {"pool", "earnings", "-a", "X"},
        {"topology", "status", "core"},
        {"topology", "sync"},
        {"status", "core"},
    };
    for (const auto& words : cases) {
        auto parsed = parse(words);
        // The last word labels each case in failure output, as it is the word that differs between
        // most cases.
        ASSERT_TRUE(std::holds_alternative<ParserExit>(parsed)) << words.back();
        const ParserExit& exit = std::get<ParserExit>(parsed);
        EXPECT_EQ(exit.code, 2) << words.back();
        EXPECT_EQ(exit.stream, ParserExit::Stream::err);
        EXPECT_TRUE(exit.text.starts_with("error: ")) << exit.text;
    }
}

// A command group typed without a subcommand prints its usage to stderr and exits 2, and that text
// is not an "error" line. An explicit --help instead goes to stdout with exit 0.
TEST(Grammar, GroupsAloneShowTheirHelpAndExitTwo) {
    const std::vector<std::vector<std::string>> groups = {{"node"}, {"node", "websocket"}, {"pool"}, {"topology"}};
    for (const auto& words : groups) {
        const RunResult r = run_args(words);
        EXPECT_EQ(r.code, 2) << words.back();
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.starts_with("error")) << r.err;
        EXPECT_NE(r.err.find("Usage"), std::string::npos) << r.err;
    }
    const RunResult help = run_args({"node", "websocket", "listen", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--host"), std::string::npos);
    // The listen help names its port default, 8445, which matches the websocket URL used when no
    // port is configured.
    EXPECT_NE(help.out.find("WebSocket port (default 8445)"), std::string::npos);
}

TEST(Grammar, AboutTextsInRootHelp) {
    const RunResult r = run_args({"--help"});
    for (const std::string about :
         {"Health check \u2014 all layers", "L1 core node commands", "L1 pool commands",
          "Core+edge topology operations (status, e2e, config)"})
        EXPECT_NE(r.out.find(about), std::string::npos) << about;
    const RunResult node = run_args({"node", "--help"});
    EXPECT_NE(node.out.find("Raw JSON-RPC call: vorq node rpc <method> [params_json]"), std::string::npos);
}

}  // namespace
}  // namespace vorq::test

/*
 * The `node` subcommands: add_node_commands builds the grammar, node_command_from_matches turns
 * the matched subcommand into one NodeCommand alternative, and run_node_command visits that
 * alternative and hands it to one run_* body. Every body except the WebSocket ones talks to the
 * node through a NodeRun, which resolves host and port once from the config and the target word
 * and sends each call with the caller's NodeRpcOptions. A failed call's error is passed through
 * terminal_error before a body prints it or returns it. The WebSocket bodies open no connection;
 * they only print what they would do, using the host from node.rpc_host.
 */
#include "commands/node.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "config/endpoint.hpp"
#include "output.hpp"
#include "terminal_text.hpp"
#include "vorq/node_methods.hpp"
#include "vorq/node_protocol.hpp"
#include "vorq/overloaded.hpp"

namespace vorq {

namespace {

using nlohmann::json;

// Help for every target positional; the "(default: core)" it shows has to agree with the "core"
// default that add_target passes.
constexpr std::string_view k_target_help = "Target node: core | edge | local | vpn (default: core)";
// Bytes of a hash that short_hash keeps before its "..." suffix.
constexpr std::size_t k_short_hash_bytes = 16;

// ---- grammar -----------------------------------------------------------------------------------

void add_target(CLI::App& app) { add_text_positional(app, "target", k_target_help, "core"); }

// ---- output ------------------------------------------------------------------------------------


void print_json(const json& value) { write_stdout_json("", value, 2); }

// A node's hash text cut at 16 bytes, followed by "...".
std::string short_hash(std::string_view hash) {
    // The cut counts bytes of the raw node text, before terminal_text cleans it, and "..." is
    // appended even to a hash shorter than 16 bytes, so "abc" prints as "abc...".
    return terminal_text(cut_at_char_boundary(hash, k_short_hash_bytes)) + "...";
}

// The integer parser's errors for a block height typed as digits.
Result<std::uint64_t> parse_height(std::string_view digits) {
    // all_ascii_digits is true for an empty id, so an empty `node block ""` reaches this check and
    // is refused here instead of being looked up as a hash.
    if (digits.empty()) return Error("cannot parse integer from empty string");
    // The caller has already checked that the text is digits only, so a missing value can only
    // mean overflow; for example "18446744073709551616" (2^64) gets the "too large" error.
    const auto value = parse_unsigned(digits, UINT64_MAX);
    if (!value) return Error("number too large to fit in target type");
    return *value;
}

// Only '0' to '9' count, so a sign, a space or a hex letter sends the id to the hash lookup. An
// empty text is true, because std::all_of over an empty range is true.
bool all_ascii_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- subcommands -------------------------------------------------------------------------------

class NodeRun {
public:
    // The endpoint is resolved once per command. m_rpc refers to the caller's options;
    // run_node_command builds each NodeRun as a temporary inside the call that uses it, so those
    // options outlive it.
    NodeRun(const Config& config, std::string_view target, const NodeRpcOptions& rpc)
        : m_endpoint(resolve_rpc_endpoint(config, target)), m_rpc(rpc) {}

    // Every call goes to the one resolved endpoint. A failure is returned as terminal_error of the
    // client's error, and a success is returned as it came.
    Result<JsonValue> call(std::string_view method, const json& params) const {
        auto result = node_rpc_call(m_endpoint.host, m_endpoint.port, method, params, m_rpc);
        if (!result) return terminal_error(result.error());
        return result;
    }

    const Endpoint& endpoint() const { return m_endpoint; }

private:
    Endpoint m_endpoint;
    // Held by reference, so a NodeRun must not outlive the NodeRpcOptions it was built with.
    const NodeRpcOptions& m_rpc;
};

Status run_status(const NodeRun& node) {
    const Endpoint& at = node.endpoint();
    print_header(fmt::format("Node Status ({}:{})", at.host, at.port));
    // Both calls are made before either result is checked, so an unreachable node is tried twice
    // before the error line is printed.
    const auto chain = node.call(node_method::get_chain_info, empty_params());
    const auto info = node.call(node_method::get_node_info, empty_params());
    if (!chain) {
        print_error(fmt::format("Cannot reach {}:{} \u2014 {}", at.host, at.port, chain.error().message()));
        print_empty_line();
        // An unreachable node is reported as a line and the command still succeeds.
        return {};
    }
    const NodeStatusChainInfo c = read_node_status_chain_info(*chain);
    // A failed getNodeInfo is not reported: the peers count and the pool bind come from a
    // default-constructed NodeInfo.
    const NodeInfo n = info ? read_node_info(*info) : NodeInfo{};
    print_kv("Network", terminal_text(c.network));
    print_kv("Protocol", fmt::format("v{}", c.protocol_version));
    print_kv("Height", fmt::format("{}", c.chain_height));
    print_kv("Tip", short_hash(c.tip_hash));
    print_kv("Peers", fmt::format("{} connected", n.known_peers));
    print_kv("Pool bind", terminal_text(n.pool_bind));
    print_kv("Mempool", fmt::format("{} pending txs", c.mempool_transactions));
    print_ok("Reachable");
    print_empty_line();
    return {};
}

Status run_peers(const NodeRun& node) {
    print_header("Peers");
    const auto reply = node.call(node_method::get_peer_info, empty_params());
    if (!reply) return reply.error();
    // A reply that read_peers cannot read is printed as raw JSON rather than failing the command;
    // an empty list gets only the warning.
    const auto peers = read_peers(*reply);
    if (!peers) {
        print_json(*reply);
    } else if (peers->empty()) {
        print_warn("No peers connected");
    } else {
        for (const PeerEntry& peer : *peers)
            write_stdout(fmt::format("  {} height={}\n", terminal_text(peer.address), peer.height));
    }
    print_empty_line();
    return {};
}

// Heights are walked downward from the tip to `lowest`, one awaited call each. With tip 100 and n
// 10, lowest is 91 and heights 100 down to 91 are printed (10 rows). With tip 5 and n 10, lowest
// is 0 and only 6 rows exist. With n 0 only the header and the blank line are printed.
Status run_blocks(const NodeRun& node, std::uint64_t n) {
    print_header(fmt::format("Last {} blocks", n));
    const auto chain = node.call(node_method::get_chain_info, empty_params());
    if (!chain) return chain.error();
    const std::uint64_t tip = read_chain_height(*chain);
    if (n > 0) {
        // `n - 1` is computed only under n > 0, and the comparison comes before `tip - (n - 1)`,
        // so neither subtraction can wrap below zero.
        const std::uint64_t lowest = n - 1 >= tip ? 0 : tip - (n - 1);
        for (std::uint64_t h = tip;; --h) {
            const auto block = node.call(node_method::get_block_by_height, block_by_height_params(h));
            // A block that fails is printed as an error row and the walk goes on, so one bad
            // height does not hide the rest.
            if (!block) {
                write_stdout(fmt::format("  {:>7}  error: {}\n", h, block.error().message()));
            } else {
                const BlockRow row = read_block_row(*block);
                write_stdout(fmt::format("  {:>7}  {}  ts={}  txs={}\n", h, short_hash(row.hash_hex), row.timestamp,
                                         row.transaction_count));
            }
            // The check comes after the row is printed, so `lowest` itself is shown. Breaking
            // here, rather than testing h >= lowest in the loop header, keeps the unsigned h from
            // being decremented past 0.
            if (h == lowest) break;
        }
    }
    print_empty_line();
    return {};
}

Status run_block(const NodeRun& node, const std::string& id) {
    print_header(fmt::format("Block {}", id));
    // The Result needs a value before either branch assigns it; this placeholder is always
    // overwritten or the function returns.
    Result<JsonValue> reply = JsonValue();
    if (all_ascii_digits(id)) {
        const auto height = parse_height(id);
        // An all-digit id that overflows ends the command with the parser's error; it is not
        // retried as a hash.
        if (!height) return height.error();
        reply = node.call(node_method::get_block_by_height, block_by_height_params(*height));
    } else {
        reply = node.call(node_method::get_block, block_by_hash_params(id));
    }
    if (!reply) return reply.error();
    print_json(*reply);
    print_empty_line();
    return {};
}

Status run_tx(const NodeRun& node, const std::string& txid) {
    print_header(fmt::format("Transaction {}", txid));
    auto reply = node.call(node_method::get_transaction, transaction_params(txid));
    // The same params are retried as an account transaction. When both calls fail, only the second
    // call's message is printed, and the command still succeeds.
    if (!reply) reply = node.call(node_method::get_account_transaction, transaction_params(txid));
    if (reply) {
        print_json(*reply);
    } else {
        print_error(reply.error().message());
    }
    print_empty_line();
    return {};
}

Status run_mempool(const NodeRun& node) {
    print_header("Mempool");
    const auto reply = node.call(node_method::get_mempool_info, empty_params());
    if (!reply) return reply.error();
    const MempoolInfo m = read_mempool_info(*reply);
    print_kv("Pending txs", fmt::format("{}", m.size));
    print_kv("Template txs", fmt::format("{}", m.template_transactions));
    print_kv("Template fees", fmt::format("{} VORQ", terminal_text(m.template_total_fees_vorq)));
    print_kv("Transaction model", terminal_text(m.transaction_model));
    // The branches are tried in order. With size 5 and 3 template transactions the last branch
    // prints "3 of 5 pending transactions are template-ready". A size of 0 always takes the first
    // branch, whatever the template count.
    if (m.size == 0) {
        print_ok("Mempool is empty");
    } else if (m.template_transactions == 0) {
        print_warn("Pending transactions are not included in the active template");
    } else {
        print_warn("Mempool has pending transactions; templates may change frequently.");
        print_ok(fmt::format("{} of {} pending transactions are template-ready", m.template_transactions, m.size));
    }
    print_empty_line();
    return {};
}

Status run_sync(const NodeRun& node) {
    // Unlike the other bodies, sync prints no header; a failed call is printed as a line and still
    // returns success.
    print_info("Triggering peer sync...");
    const auto reply = node.call(node_method::sync_peers, empty_params());
    if (reply) {
        print_ok("Sync triggered");
        write_stdout_json("  ", *reply, -1);
    } else {
        print_error(reply.error().message());
    }
    return {};
}

// PARAMS must be one JSON value: a text that does not read is refused rather than replaced, so the
// request sent is always the one typed.
Status run_rpc(const NodeRun& node, const node_command::Rpc& rpc) {
    // The variant holds either a problem text or the parsed value. The grammar's default of "{}"
    // means an omitted PARAMS sends an empty object.
    auto params = node_wire::read_json_text(rpc.params);
    if (const auto* problem = std::get_if<std::string>(&params))
        return Error(fmt::format("PARAMS is not valid JSON: {}", terminal_text(*problem)));
    const auto reply = node.call(rpc.method, *std::get<JsonValue>(params));
    if (!reply) return reply.error();
    print_json(*reply);
    return {};
}

Status run_websocket(const Config& config, const WebsocketCommand& command) {
    std::string host = config.node.rpc_host;
    // Port precedence: node.websocket_port, then 8445; `listen` may override both host and port
    // for the one run.
    std::uint16_t port = config.node.websocket_port.value_or(k_default_websocket_port);
    return std::visit(
        Overloaded{
            [&](const websocket_command::Subscribe& s) -> Status {
                print_header(fmt::format("Subscribe to {}", s.subscription));
                print_info(fmt::format("Connecting to ws://{}:{}", host, port));
                print_kv("Subscription", s.subscription);
                if (s.address) print_kv("Address", *s.address);
                print_ok("Subscription request prepared");
                write_stdout("  Use 'vorq node websocket listen' to stream events\n");
                print_empty_line();
                return {};
            },
            [&](const websocket_command::Unsubscribe& u) -> Status {
                print_header(fmt::format("Unsubscribe from {}", u.subscription_id));
                print_info(fmt::format("Connecting to ws://{}:{}", host, port));
                print_kv("Subscription ID", u.subscription_id);
                print_ok("Unsubscribe request prepared");
                print_empty_line();
                return {};
            },
            [&](const websocket_command::Listen& l) -> Status {
                // host and port are captured by reference, so these overrides change only this
                // lambda's output and never the config.
                if (l.host) host = *l.host;
                if (l.port) port = *l.port;
                print_header(fmt::format("Listening on ws://{}:{}", host, port));
                print_info("Press Ctrl+C to stop listening");
                print_warn("WebSocket streaming not yet implemented in CLI");
                print_info("Use the web client for real-time subscriptions");
                print_empty_line();
                return {};
            },
        },
        command);
}

}  // namespace

// Each target positional is added after the subcommand's own positionals, so it is typed last, as
// in `node blocks 20 edge`.
void add_node_commands(CLI::App& node) {
    add_target(*add_leaf_command(node, "status", "Tip height, hash, peers, sync status"));
    add_target(*add_leaf_command(node, "peers", "List connected P2P peers"));
    CLI::App* blocks = add_leaf_command(node, "blocks", "Last N blocks (default 10)");
    // The default is text and is parsed as a u64 by require_u64 when the command is read.
    add_u64_positional(*blocks, "n", "", "10");
    add_target(*blocks);
    CLI::App* block = add_leaf_command(node, "block", "Block detail by height or hash");
    add_text_positional(*block, "id", "", std::nullopt, Required::yes);
    add_target(*block);
    CLI::App* tx = add_leaf_command(node, "tx", "Transaction lookup");
    add_text_positional(*tx, "txid", "", std::nullopt, Required::yes);
    add_target(*tx);
    add_target(*add_leaf_command(node, "mempool", "Pending transactions in mempool"));
    add_target(*add_leaf_command(node, "sync", "Force peer sync / bootstrap"));
    // PARAMS defaults to "{}", so `rpc <method>` with no PARAMS still sends a valid JSON object.
    CLI::App* rpc = add_leaf_command(node, "rpc", "Raw JSON-RPC call: vorq node rpc <method> [params_json]");
    add_text_positional(*rpc, "method", "", std::nullopt, Required::yes);
    add_text_positional(*rpc, "params", "", "{}");
    add_target(*rpc);
    // The websocket group has no target word; its bodies take the host from node.rpc_host.
    add_websocket_commands(*add_group_command(node, "websocket", "WebSocket subscriptions"));
}

void add_websocket_commands(CLI::App& websocket) {
    CLI::App* subscribe = add_leaf_command(
        websocket, "subscribe",
        "Subscribe to WebSocket events (new_blocks, pending_transactions, address, network_status)");
    add_text_positional(*subscribe, "subscription",
                        "Subscription type: new_blocks, pending_transactions, address, network_status", std::nullopt,
                        Required::yes);
    subscribe->add_option("-a,--address", "Optional address for address subscriptions")->type_name("ADDRESS");

    CLI::App* unsubscribe = add_leaf_command(websocket, "unsubscribe", "Unsubscribe from WebSocket events");
    add_text_positional(*unsubscribe, "subscription_id", "Subscription ID to unsubscribe", std::nullopt,
                        Required::yes);

    // -h names the host here, so help is reached through --help alone.
    CLI::App* listen = add_leaf_command(websocket, "listen", "Listen to WebSocket subscriptions (streaming)");
    listen->set_help_flag("--help", "Print help");
    listen->add_option("-h,--host", "WebSocket host (default from config)")->type_name("HOST");
    // The port is range-checked when the command line is parsed, so u16_value can later hold it
    // without narrowing.
    listen->add_option("-p,--port", "WebSocket port (default 8445)")->type_name("PORT")->check(unsigned_validator(UINT16_MAX));
}

// The reader dispatches on the matched subcommand's name. Values are read in grammar order and the
// first missing one is returned as the error.
ReadResult<NodeCommand> node_command_from_matches(const CLI::App& node) {
    const CLI::App* sub = matched_subcommand(node);
    if (sub == nullptr) return ReadError::missing_subcommand();
    const std::string& word = sub->get_name();
    if (word == "websocket") {
        auto ws = websocket_command_from_matches(*sub);
        if (!ws) return ws.error();
        return NodeCommand{node_command::Websocket{std::move(ws).value()}};
    }
    if (word == "blocks") {
        auto n = require_u64(*sub, "n");
        if (!n) return n.error();
        auto target = require_text(*sub, "target");
        if (!target) return target.error();
        return NodeCommand{node_command::Blocks{n.value(), std::move(target).value()}};
    }
    if (word == "block" || word == "tx") {
        // The key's option name depends on the word: "id" for `block`, "txid" for `tx`.
        auto key = require_text(*sub, word == "block" ? "id" : "txid");
        if (!key) return key.error();
        auto target = require_text(*sub, "target");
        if (!target) return target.error();
        if (word == "block") return NodeCommand{node_command::Block{std::move(key).value(), std::move(target).value()}};
        return NodeCommand{node_command::Tx{std::move(key).value(), std::move(target).value()}};
    }
    if (word == "rpc") {
        auto method = require_text(*sub, "method");
        if (!method) return method.error();
        auto params = require_text(*sub, "params");
        if (!params) return params.error();
        auto target = require_text(*sub, "target");
        if (!target) return target.error();
        return NodeCommand{
            node_command::Rpc{std::move(method).value(), std::move(params).value(), std::move(target).value()}};
    }
    // Unknown names are refused before the target is read, so they report an invalid subcommand
    // rather than a missing target.
    if (word != "status" && word != "peers" && word != "mempool" && word != "sync")
        return ReadError::invalid_subcommand(word);
    auto target = require_text(*sub, "target");
    if (!target) return target.error();
    std::string t = std::move(target).value();
    if (word == "status") return NodeCommand{node_command::Status{std::move(t)}};
    if (word == "peers") return NodeCommand{node_command::Peers{std::move(t)}};
    if (word == "mempool") return NodeCommand{node_command::Mempool{std::move(t)}};
    // Sync is the only word still possible after the check above.
    return NodeCommand{node_command::Sync{std::move(t)}};
}

ReadResult<WebsocketCommand> websocket_command_from_matches(const CLI::App& websocket) {
    const CLI::App* sub = matched_subcommand(websocket);
    if (sub == nullptr) return ReadError::missing_subcommand();
    const std::string& word = sub->get_name();
    if (word == "subscribe") {
        auto subscription = require_text(*sub, "subscription");
        if (!subscription) return subscription.error();
        return WebsocketCommand{websocket_command::Subscribe{std::move(subscription).value(), text_value(*sub, "address")}};
    }
    if (word == "unsubscribe") {
        auto id = require_text(*sub, "subscription_id");
        if (!id) return id.error();
        return WebsocketCommand{websocket_command::Unsubscribe{std::move(id).value()}};
    }
    // Both listen options may be absent and are kept as empty optionals, so run_websocket can fall
    // back to the config.
    if (word == "listen") return WebsocketCommand{websocket_command::Listen{text_value(*sub, "host"), u16_value(*sub, "port")}};
    return ReadError::invalid_subcommand(word);
}

// Each alternative builds its own NodeRun, so the target is resolved per command; the WebSocket
// alternative takes neither a NodeRun nor the rpc limits.
Status run_node_command(const Config& config, const NodeCommand& command, const NodeRpcOptions& rpc) {
    return std::visit(Overloaded{
                          [&](const node_command::Status& c) { return run_status(NodeRun(config, c.target, rpc)); },
                          [&](const node_command::Peers& c) { return run_peers(NodeRun(config, c.target, rpc)); },
                          [&](const node_command::Blocks& c) { return run_blocks(NodeRun(config, c.target, rpc), c.n); },
                          [&](const node_command::Block& c) { return run_block(NodeRun(config, c.target, rpc), c.id); },
                          [&](const node_command::Tx& c) { return run_tx(NodeRun(config, c.target, rpc), c.txid); },
                          [&](const node_command::Mempool& c) { return run_mempool(NodeRun(config, c.target, rpc)); },
                          [&](const node_command::Sync& c) { return run_sync(NodeRun(config, c.target, rpc)); },
                          [&](const node_command::Rpc& c) { return run_rpc(NodeRun(config, c.target, rpc), c); },
                          [&](const node_command::Websocket& c) { return run_websocket(config, c.command); },
                      },
                      command);
}

}  // namespace vorq

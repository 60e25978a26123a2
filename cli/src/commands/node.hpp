// The `node` command group: read-outs of one node of the stack (status, peers, newest blocks, one
// block, one transaction, the mempool), a peer sync request, a raw JSON-RPC call, and the prepared
// WebSocket requests of `node websocket` (which open nothing). Grammar, reader and body.
//
// Failures: `peers`, `blocks` (chain height unreadable), `block`, `mempool` and `rpc` end with the
// node client's error; `rpc` also fails on PARAMS that are not valid JSON, and `block` on a numeric
// ID that does not fit 64 bits. The other subcommands report a failed call as a line and succeed.
// Text from the node is printed without control characters (terminal_text.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "config/config.hpp"
#include "grammar.hpp"
#include "vorq/error.hpp"
#include "vorq/node.hpp"

namespace vorq {

namespace websocket_command {
struct Subscribe {
    std::string subscription;
    std::optional<std::string> address;
};
struct Unsubscribe {
    std::string subscription_id;
};
struct Listen {
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
};
}  // namespace websocket_command

using WebsocketCommand =
    std::variant<websocket_command::Subscribe, websocket_command::Unsubscribe, websocket_command::Listen>;

namespace node_command {
struct Status {
    std::string target;
};
struct Peers {
    std::string target;
};
struct Blocks {
    std::uint64_t n = 10;
    std::string target;
};
struct Block {
    std::string id;
    std::string target;
};
struct Tx {
    std::string txid;
    std::string target;
};
struct Mempool {
    std::string target;
};
struct Sync {
    std::string target;
};
struct Rpc {
    std::string method;
    std::string params;
    std::string target;
};
struct Websocket {
    WebsocketCommand command;
};
}  // namespace node_command

using NodeCommand = std::variant<node_command::Status, node_command::Peers, node_command::Blocks, node_command::Block,
                                 node_command::Tx, node_command::Mempool, node_command::Sync, node_command::Rpc,
                                 node_command::Websocket>;

// WebSocket port used when node.websocket_port is absent.
inline constexpr std::uint16_t k_default_websocket_port = 8445;

// Adds the nine subcommands of `node` (and the nested `websocket` group) with their arguments.
void add_node_commands(CLI::App& node);
// Adds subscribe, unsubscribe and listen to `node websocket`.
void add_websocket_commands(CLI::App& websocket);

// The parsed `node` group, or a reading error in the parser's form.
ReadResult<NodeCommand> node_command_from_matches(const CLI::App& node);
ReadResult<WebsocketCommand> websocket_command_from_matches(const CLI::App& websocket);

// Runs one `node` subcommand against the node its target word resolves to. `rpc` sets the node
// client's limits (the client's own by default).
Status run_node_command(const Config& config, const NodeCommand& command, const NodeRpcOptions& rpc = {});

}  // namespace vorq

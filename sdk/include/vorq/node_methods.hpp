// The node methods vorq calls: their names, the params each call sends and typed readers of the
// result members each caller uses, with that caller's fallbacks. Readers never fail: a member that
// is absent or of another type, or a result that is not an object, gives the fallback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorq {

namespace node_method {
inline constexpr std::string_view get_chain_info = "getChainInfo";
inline constexpr std::string_view get_node_info = "getNodeInfo";
inline constexpr std::string_view get_peer_info = "getPeerInfo";
inline constexpr std::string_view get_block_by_height = "getBlockByHeight";
inline constexpr std::string_view get_block = "getBlock";
inline constexpr std::string_view get_transaction = "getTransaction";
inline constexpr std::string_view get_account_transaction = "getAccountTransaction";
inline constexpr std::string_view get_mempool_info = "getMempoolInfo";
inline constexpr std::string_view get_block_template = "getBlockTemplate";
inline constexpr std::string_view sync_peers = "sync_peers";
inline constexpr std::string_view get_miner_stats = "get_miner_stats";
inline constexpr std::string_view get_balance = "getBalance";
inline constexpr std::string_view submit_transaction = "submitTransaction";
}  // namespace node_method

// ---- Params ----

// {} for the methods that take none (and for the genesis check's getBlockByHeight).
nlohmann::json empty_params();
// getBlockByHeight: {"height": height}.
nlohmann::json block_by_height_params(std::uint64_t height);
// getBlock: {"hash": hash}.
nlohmann::json block_by_hash_params(std::string_view hash);
// getTransaction and getAccountTransaction: {"txid": txid}.
nlohmann::json transaction_params(std::string_view txid);
// get_miner_stats and getBalance: {"address": address}.
nlohmann::json address_params(std::string_view address);
// submitTransaction: amount (a number, null when not finite), from, to, and memo only when given.
nlohmann::json submit_transaction_params(double amount, std::string_view from, std::string_view to,
                                         const std::optional<std::string>& memo);
// `node rpc`: the operator's PARAMS text read as one JSON value of any type; {} when it does not read.
nlohmann::json rpc_params_from_text(std::string_view text);

// ---- Member readers ----

// A non-negative integer of at most 64 bits written without fraction or exponent; else nothing.
std::optional<std::uint64_t> read_u64(const nlohmann::json& result, std::string_view key);
std::uint64_t read_u64_or(const nlohmann::json& result, std::string_view key, std::uint64_t fallback);
// A JSON string; else nothing.
std::optional<std::string> read_text(const nlohmann::json& result, std::string_view key);
std::string read_text_or(const nlohmann::json& result, std::string_view key, std::string_view fallback);
// A JSON array member; else null.
const nlohmann::json* read_array(const nlohmann::json& result, std::string_view key);

// ---- getChainInfo ----

// `status`, `topology status` and `doctor`: chain_height (0), tip_hash ("?").
struct ChainSummary {
    std::uint64_t chain_height = 0;
    std::string tip_hash = "?";
};
ChainSummary read_chain_summary(const nlohmann::json& result);

// `node status`.
struct NodeStatusChainInfo {
    std::uint64_t chain_height = 0;
    std::string tip_hash = "unknown";
    std::string network = "mainnet";
    std::uint64_t protocol_version = 0;
    std::uint64_t mempool_transactions = 0;
};
NodeStatusChainInfo read_node_status_chain_info(const nlohmann::json& result);

// `node blocks`, `topology e2e` and the onboarding wizard: chain_height, 0 when unreadable.
std::uint64_t read_chain_height(const nlohmann::json& result);

// The monitor: the height only when readable (the monitor keeps the one it has otherwise).
struct MonitorChainInfo {
    std::optional<std::uint64_t> chain_height;
    std::string tip_hash;
};
MonitorChainInfo read_monitor_chain_info(const nlohmann::json& result);

// The explorer reads `height` and `peer_count`, not `chain_height`.
struct ExplorerChainInfo {
    std::uint64_t height = 0;
    std::string tip_hash;
    std::uint64_t peer_count = 0;
};
ExplorerChainInfo read_explorer_chain_info(const nlohmann::json& result);

// ---- getNodeInfo ----

// `status`, `node status`, `topology status` and the monitor. A failed call uses NodeInfo{}.
struct NodeInfo {
    std::uint64_t known_peers = 0;
    std::string pool_bind = "?";
};
NodeInfo read_node_info(const nlohmann::json& result);

// ---- getPeerInfo ----

struct PeerEntry {
    std::string address;  // address, else host, else "unknown"
    std::uint64_t height = 0;
};
// The peers when the result is an object whose `peers` is an array; nothing otherwise (the caller
// prints the whole result).
std::optional<std::vector<PeerEntry>> read_peers(const nlohmann::json& result);

// ---- getBlockByHeight ----

// `node blocks`: hash_hex ("?"), numeric timestamp (0), the element count of `transactions` (0).
struct BlockRow {
    std::string hash_hex = "?";
    std::uint64_t timestamp = 0;
    std::uint64_t transaction_count = 0;
};
BlockRow read_block_row(const nlohmann::json& result);

// The explorer: hash_hex, else hash, else empty; a text timestamp (a number shows nothing);
// tx_count, else the element count of `transactions`, else 0.
struct ExplorerBlock {
    std::string hash;
    std::string timestamp;
    std::uint64_t tx_count = 0;
};
ExplorerBlock read_explorer_block(const nlohmann::json& result);

// The genesis check of `topology e2e`: hash_hex, "?" when unreadable.
std::string read_genesis_hash(const nlohmann::json& result);

// ---- getMempoolInfo ----

// `node mempool`; `pool stats` reads size and template_transactions from the same record.
struct MempoolInfo {
    std::uint64_t size = 0;
    std::uint64_t template_transactions = 0;
    std::string template_total_fees_vorq = "0";
    std::string transaction_model = "unknown";
};
MempoolInfo read_mempool_info(const nlohmann::json& result);

// The monitor: mempool_transactions, 0 when unreadable.
std::uint64_t read_monitor_mempool_transactions(const nlohmann::json& result);

// ---- getBlockTemplate ----

struct BlockTemplateInfo {
    std::uint64_t height = 0;
    std::uint64_t difficulty = 0;
};
BlockTemplateInfo read_block_template(const nlohmann::json& result);

// ---- getBalance and submitTransaction ----

inline constexpr double k_tessers_per_vorq = 1000000.0;

// balance_tessers, a text read as a floating-point number, divided by 1000000; 0 when the member is
// absent, not a string or not a number.
double read_balance_vorq(const nlohmann::json& result);

// submitTransaction: txid, "?" when unreadable.
std::string read_submitted_txid(const nlohmann::json& result);

}  // namespace vorq

// Params builders and result readers of the node methods.
#include "vorq/node_methods.hpp"

#include <cmath>

#include "vorq/float_text.hpp"
#include "vorq/node_protocol.hpp"

namespace vorq {

namespace {

using Json = nlohmann::json;

// Returns a pointer into result for key, or null when result is not an object or has no such key,
// so every reader below can take any JSON shape without throwing.
const Json* member(const Json& result, std::string_view key) {
    if (!result.is_object()) return nullptr;
    const auto it = result.find(key);
    return it == result.end() ? nullptr : &*it;
}

}  // namespace

Json empty_params() { return Json::object(); }

Json block_by_height_params(std::uint64_t height) { return Json{{"height", height}}; }

Json block_by_hash_params(std::string_view hash) { return Json{{"hash", std::string(hash)}}; }

Json transaction_params(std::string_view txid) { return Json{{"txid", std::string(txid)}}; }

Json address_params(std::string_view address) { return Json{{"address", std::string(address)}}; }

Json submit_transaction_params(double amount, std::string_view from, std::string_view to,
                               const std::optional<std::string>& memo) {
    Json params = Json::object();
    // NaN and infinities are written as an explicit JSON null, while finite amounts go as numbers.
    params["amount"] = std::isfinite(amount) ? Json(amount) : Json(nullptr);
    params["from"] = std::string(from);
    params["to"] = std::string(to);
    // An absent memo leaves the member out of params instead of sending null.
    if (memo) params["memo"] = *memo;
    return params;
}

// Text that fails to parse gives an empty params object, not an error, so the call still goes out
// with no parameters.
Json rpc_params_from_text(std::string_view text) {
    auto parsed = read_json_text(text);
    if (auto* value = std::get_if<JsonValue>(&parsed)) return std::move(**value);
    return Json::object();
}

// Accepts unsigned integers and signed integers of zero or more; for example -1, 3.5 and "7" all
// give nullopt, as do a missing key and a non-object result.
std::optional<std::uint64_t> read_u64(const Json& result, std::string_view key) {
    const Json* value = member(result, key);
    if (value == nullptr) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer()) {
        const auto n = value->get<std::int64_t>();
        if (n >= 0) return static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

std::uint64_t read_u64_or(const Json& result, std::string_view key, std::uint64_t fallback) {
    return read_u64(result, key).value_or(fallback);
}

std::optional<std::string> read_text(const Json& result, std::string_view key) {
    const Json* value = member(result, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// The fallback is used when the key is missing or holds anything but a string.
std::string read_text_or(const Json& result, std::string_view key, std::string_view fallback) {
    auto text = read_text(result, key);
    return text ? std::move(*text) : std::string(fallback);
}

// The pointer refers into result and is valid only while result lives; null means missing or not
// an array.
const Json* read_array(const Json& result, std::string_view key) {
    const Json* value = member(result, key);
    return value != nullptr && value->is_array() ? value : nullptr;
}

// Each reader supplies its own placeholder for missing fields, so "?", "unknown", "" and "mainnet"
// differ between readers on purpose of their callers.
ChainSummary read_chain_summary(const Json& result) {
    return {read_u64_or(result, "chain_height", 0), read_text_or(result, "tip_hash", "?")};
}

NodeStatusChainInfo read_node_status_chain_info(const Json& result) {
    NodeStatusChainInfo info;
    info.chain_height = read_u64_or(result, "chain_height", 0);
    info.tip_hash = read_text_or(result, "tip_hash", "unknown");
    info.network = read_text_or(result, "network", "mainnet");
    info.protocol_version = read_u64_or(result, "protocol_version", 0);
    info.mempool_transactions = read_u64_or(result, "mempool_transactions", 0);
    return info;
}

std::uint64_t read_chain_height(const Json& result) { return read_u64_or(result, "chain_height", 0); }

MonitorChainInfo read_monitor_chain_info(const Json& result) {
    // The height stays optional here, so a caller can tell a missing height from a height of zero.
    return {read_u64(result, "chain_height"), read_text_or(result, "tip_hash", "")};
}

ExplorerChainInfo read_explorer_chain_info(const Json& result) {
    // This reader takes the height from "height", not from "chain_height" as the readers above do.
    return {read_u64_or(result, "height", 0), read_text_or(result, "tip_hash", ""), read_u64_or(result, "peer_count", 0)};
}

NodeInfo read_node_info(const Json& result) {
    return {read_u64_or(result, "known_peers", 0), read_text_or(result, "pool_bind", "?")};
}

// Nullopt only when "peers" is missing or not an array; an entry that is not an object still
// yields a row, with address "unknown" and height 0.
std::optional<std::vector<PeerEntry>> read_peers(const Json& result) {
    const Json* peers = read_array(result, "peers");
    if (peers == nullptr) return std::nullopt;
    std::vector<PeerEntry> entries;
    entries.reserve(peers->size());
    for (const auto& peer : *peers) {
        PeerEntry entry;
        // The address comes from "address", then from "host", then falls back to "unknown"; a
        // non-string "address" counts as missing.
        if (auto address = read_text(peer, "address")) {
            entry.address = std::move(*address);
        } else {
            entry.address = read_text_or(peer, "host", "unknown");
        }
        entry.height = read_u64_or(peer, "height", 0);
        entries.push_back(std::move(entry));
    }
    return entries;
}

BlockRow read_block_row(const Json& result) {
    BlockRow row;
    row.hash_hex = read_text_or(result, "hash_hex", "?");
    row.timestamp = read_u64_or(result, "timestamp", 0);
    const Json* transactions = read_array(result, "transactions");
    // The count is the array's length; a missing or non-array "transactions" gives 0.
    row.transaction_count = transactions != nullptr ? transactions->size() : 0;
    return row;
}

ExplorerBlock read_explorer_block(const Json& result) {
    ExplorerBlock block;
    if (auto hash = read_text(result, "hash_hex")) {
        block.hash = std::move(*hash);
    } else {
        block.hash = read_text_or(result, "hash", "");
    }
    // Unlike read_block_row, the timestamp is read as text, so a numeric timestamp yields "".
    block.timestamp = read_text_or(result, "timestamp", "");
    // A valid "tx_count" wins over the array length; with neither, tx_count keeps its default.
    if (auto count = read_u64(result, "tx_count")) {
        block.tx_count = *count;
    } else if (const Json* transactions = read_array(result, "transactions")) {
        block.tx_count = transactions->size();
    }
    return block;
}

std::string read_genesis_hash(const Json& result) { return read_text_or(result, "hash_hex", "?"); }

MempoolInfo read_mempool_info(const Json& result) {
    MempoolInfo info;
    info.size = read_u64_or(result, "size", 0);
    info.template_transactions = read_u64_or(result, "template_transactions", 0);
    // Fees stay as text, with "0" when missing or not a string.
    info.template_total_fees_vorq = read_text_or(result, "template_total_fees_vorq", "0");
    info.transaction_model = read_text_or(result, "transaction_model", "unknown");
    return info;
}

std::uint64_t read_monitor_mempool_transactions(const Json& result) {
    return read_u64_or(result, "mempool_transactions", 0);
}

BlockTemplateInfo read_block_template(const Json& result) {
    return {read_u64_or(result, "height", 0), read_u64_or(result, "difficulty", 0)};
}

// The balance arrives as text in tessers, is parsed as a double and divided by k_tessers_per_vorq;
// missing, non-string or unparsable text gives 0.0.
double read_balance_vorq(const Json& result) {
    const auto text = read_text(result, "balance_tessers");
    if (!text) return 0.0;
    const auto tessers = parse_f64(*text);
    return tessers ? *tessers / k_tessers_per_vorq : 0.0;
}

std::string read_submitted_txid(const Json& result) { return read_text_or(result, "txid", "?"); }

}  // namespace vorq

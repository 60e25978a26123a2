// `monitor`: a full-screen live view of the stack: the core node (node.rpc_host and
// node.rpc_port: height, peers, tip), a pool line, the agent service at agent.url (online or not,
// its model and sessions) and two bar charts of the last 40 refreshes (height modulo 1000 and the
// hashrate). It refreshes every 5 seconds and on "r", until "q" or Ctrl+C. Nothing the node or the
// agent does ends the view: a failed chain query shows in red, the other failed calls keep the
// values they would have set.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "rpc/agent_rpc.hpp"
#include "terminal/keys.hpp"
#include "views/live_view.hpp"
#include "views/cell_buffer.hpp"
#include "vorq/error.hpp"
#include "vorq/node.hpp"

namespace vorq {

inline constexpr std::chrono::milliseconds k_monitor_refresh_period{5'000};
// Samples each chart holds.
inline constexpr std::size_t k_monitor_history = 40;

// The whole state of the view.
struct MonitorState {
    std::uint64_t height = 0;
    std::uint64_t peers = 0;
    std::string tip_hash;
    std::uint64_t mempool_txs = 0;
    double hashrate = 0.0;  // hashes per second
    bool agent_online = false;
    std::string agent_model;
    std::uint64_t sessions = 0;
    std::optional<std::string> error;                // of this refresh's chain query, when it failed
    std::vector<std::uint64_t> height_history;       // 40 samples, oldest first
    std::vector<std::uint64_t> hashrate_history;     // 40 samples, oldest first
    std::uint64_t tick = 0;                          // refreshes done
    bool loading = true;
};

// The time limits of one refresh's calls.
struct MonitorLimits {
    NodeRpcOptions node{};
    std::chrono::milliseconds agent_health = agent_rpc::k_health_timeout;
    std::chrono::milliseconds agent_read = agent_rpc::k_read_timeout;
};

struct MonitorOptions {
    LiveViewOptions view{.refresh_period = k_monitor_refresh_period};
    MonitorLimits limits{};
};

// Runs the view on the terminal until a quit key. Errors: those of the terminal (see
// run_live_view); the terminal is given back on every way out.
Status run_monitor(const Config& config, const MonitorOptions& options = {});

// The state before the first refresh: everything 0 or empty, 40 zeros in each history, loading.
MonitorState new_monitor_state();

// One refresh: getChainInfo (getNodeInfo only when it answered), getMempoolInfo, the agent's
// health and, when it is online, its "status"; then one sample in each history and one tick.
// Every call is awaited before the next. Never fails; clears `loading`. Once `stop` is requested
// it makes no further call and adds no sample and no tick.
void fetch_monitor_snapshot(MonitorState& state, std::string_view node_host, std::uint16_t node_port,
                            std::string_view agent_url, const MonitorLimits& limits = {},
                            const std::stop_token& stop = {});

// The hashrate chart's sample of `hashrate` (hashes per second): kH/s with the fraction dropped; 0
// for a negative or not-a-number value, the largest u64 for one beyond its range.
std::uint64_t hashrate_sample(double hashrate);

// Draws the view over the whole of `frame`; before the first refresh has ended (`tick` 0) the
// sections of the core node, the pool and the agent are drawn empty.
void draw_monitor(tui::Buffer& frame, const MonitorState& state);

// What `key` does: "q" and Ctrl+C quit, "r" refreshes; nothing else does anything.
ViewKey monitor_key(const Key& key);

}  // namespace vorq

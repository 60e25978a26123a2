// `explorer`: a full-screen view of the chain as the configured node (node.rpc_host and
// node.rpc_port) sees it: its tip and a table of the 20 newest blocks, refreshed every 10 seconds
// and on "r", with a highlight moved by the arrows or j/k, until "q" or Ctrl+C. Nothing the node
// does ends the view: a failed chain query shows in red and keeps the rows of the last good
// refresh, a failed block query leaves that height out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "terminal/keys.hpp"
#include "views/live_view.hpp"
#include "views/widgets.hpp"
#include "vorq/error.hpp"
#include "vorq/node.hpp"

namespace vorq {

inline constexpr std::chrono::milliseconds k_explorer_refresh_period{10'000};
// The newest blocks a refresh asks for.
inline constexpr std::uint64_t k_explorer_blocks = 20;

namespace explorer {

// One row of the block table.
struct BlockRow {
    std::uint64_t height = 0;     // the height asked for
    std::string hash;             // as the node sent it (may be empty)
    std::uint64_t tx_count = 0;
    std::string timestamp;        // as the node sent it (may be empty)

    bool operator==(const BlockRow&) const = default;
};

}  // namespace explorer

// The whole state of the view.
struct ExplorerState {
    tui::TableState table_state{};  // row 0 selected, offset 0
    std::uint64_t height = 0;
    std::string tip_hash;
    std::uint64_t peer_count = 0;
    std::vector<explorer::BlockRow> blocks;  // newest first
    std::optional<std::string> error;        // of the last chain query, when it failed
    bool loading = true;
    bool refreshed = false;                  // a refresh has ended: until then no values are shown
};

struct ExplorerOptions {
    LiveViewOptions view{.refresh_period = k_explorer_refresh_period};
    NodeRpcOptions node{};
};

// Runs the view on the terminal until a quit key. Errors: those of the terminal (see
// run_live_view); the terminal is given back on every way out.
Status run_explorer(const Config& config, const ExplorerOptions& options = {});

// One refresh: getChainInfo, then getBlockByHeight for the tip and the 19 heights below it (down
// to 0), newest first, one call after another. Never fails; clears `loading` and sets
// `refreshed`. Once `stop` is requested it makes no further call and leaves the rows as they were.
void fetch_explorer_data(std::string_view host, std::uint16_t port, ExplorerState& state,
                         const NodeRpcOptions& node = {}, const std::stop_token& stop = {});

// Draws the view over the whole of `frame`; before the first refresh has ended, the Chain area
// is drawn empty. Outside a refresh the table settles `table_state` (see tui::Table); while
// `loading` is set it is drawn as it stands, so the first frame, drawn before any rows have come,
// keeps the first row selected.
void draw_explorer(tui::Buffer& frame, ExplorerState& state);

// What `key` does: "q" and Ctrl+C quit, "r" refreshes, Down/"j" and Up/"k" move the selection.
ViewKey explorer_key(ExplorerState& state, const Key& key);

}  // namespace vorq

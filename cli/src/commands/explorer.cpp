/*
 * Draws the block explorer and keeps its state current. run_explorer hands an ExplorerView to
 * run_live_view, which calls draw for frames, on_key for keys and begin_refresh for refreshes. A
 * refresh runs fetch_explorer_data on a copy of the state, and only the step it returns writes
 * back into the view, keeping the selection made meanwhile. draw_explorer stacks title, chain
 * line, block table and footer.
 */
#include "commands/explorer.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "terminal_text.hpp"
#include "views/layout.hpp"
#include "views/view_text.hpp"
#include "vorq/node_methods.hpp"

namespace vorq {

namespace {

using tui::Colour;
using tui::Constraint;
using tui::Line;
using tui::Span;

// The tip hash in the Chain line is cut to 16 characters, and the ellipsis after it is printed
// whether or not anything was cut.
constexpr std::size_t k_tip_chars = 16;
constexpr std::size_t k_hash_chars = 20;

// Title 3 rows, Chain 3 rows, the table at least 5, the footer 2; draw_explorer indexes the split
// areas 0 to 3 in this order.
constexpr std::array<Constraint, 4> k_areas = {Constraint::length(3), Constraint::length(3), Constraint::min(5),
                                               Constraint::length(2)};

// The Hash cell: the whole hash up to 20 characters, else its first 20 and "...".
std::string hash_cell(std::string_view hash) {
    // The cut part is made printable first and the dots added after, so a 64-character hash shows
    // as 20 characters plus "...".
    const CharPrefix prefix = char_prefix(hash, k_hash_chars);
    std::string cell = terminal_text(prefix.text);
    if (prefix.cut) cell += "...";
    return cell;
}

void draw_title(const tui::Rect& area, tui::Buffer& frame, bool loading) {
    const tui::Block block{.title = {}, .title_style = {}, .border_style = tui::fg(Colour::yellow)};
    block.render(area, frame);
    Line line{{Span{"  VORQ ", tui::bold_fg(Colour::yellow)}, Span{"Block Explorer", tui::fg(Colour::white)}}};
    if (loading) line.spans.push_back(Span{"  \u27f3 loading...", tui::fg(Colour::dark_gray)});
    tui::Paragraph{{std::move(line)}}.render(tui::Block::inner(area), frame);
}

void draw_chain(const tui::Rect& area, tui::Buffer& frame, const ExplorerState& state) {
    const tui::Block block{.title = "Chain"};
    block.render(area, frame);
    // Width is clamped at zero before the conversion, since a negative width would turn into a
    // huge unsigned size.
    const std::size_t room = static_cast<std::size_t>(std::max(area.width, 0));
    Line line;
    // A failed chain query wins over the values, which fetch_explorer_data leaves from the last
    // good refresh.
    if (state.error) {
        line.spans.push_back(Span{"  \u2717 " + tui::screen_text(*state.error, room), tui::fg(Colour::red)});
    } else if (state.refreshed) {  // before the first refresh there is nothing to show
        line.spans.push_back(Span{fmt::format("  Height: {}   Tip: {}\u2026   Peers: {}", state.height,
                                              tui::screen_text(state.tip_hash, k_tip_chars), state.peer_count),
                                  tui::fg(Colour::cyan)});
    }
    tui::Paragraph{{std::move(line)}}.render(tui::Block::inner(area), frame);
}

void draw_blocks(const tui::Rect& area, tui::Buffer& frame, ExplorerState& state) {
    const tui::Block block{.title = "Blocks (\u2191\u2193/jk to scroll, r refresh, q quit)"};
    block.render(area, frame);
    const std::size_t room = static_cast<std::size_t>(std::max(area.width, 0));
    tui::Table table{
        .header = {{"Height", "Hash", "TXs", "Timestamp"}, tui::bold_fg(Colour::yellow)},
        .rows = {},
        .widths = {Constraint::length(10), Constraint::min(22), Constraint::length(6), Constraint::min(20)},
        .column_spacing = 1,
        .highlight_style = tui::Style{std::nullopt, Colour::dark_gray, true},
        .highlight_symbol = "\u25b6 ",
    };
    table.rows.reserve(state.blocks.size());
    for (const auto& row : state.blocks)
        table.rows.push_back(tui::TableRow{
            {std::to_string(row.height), hash_cell(row.hash), std::to_string(row.tx_count),
             tui::screen_text(row.timestamp, room)},
            {}});
    // While loading, the table settles a copy of the selection, so settling against rows not yet
    // fetched (none on the first frame) cannot undo the selection the keys set.
    if (state.loading) {
        tui::TableState shown = state.table_state;
        table.render(tui::Block::inner(area), frame, shown);
    } else {
        table.render(tui::Block::inner(area), frame, state.table_state);
    }
}

void draw_footer(const tui::Rect& area, tui::Buffer& frame) {
    tui::Paragraph{{Line{{Span{"  q quit   r refresh   \u2191\u2193 scroll   auto-refresh every 10s",
                               tui::fg(Colour::dark_gray)}}}}}
        .render(area, frame);
}

// The view on the terminal: its state, and refreshes over copies of it.
class ExplorerView final : public LiveView {
public:
    ExplorerView(std::string host, std::uint16_t port, NodeRpcOptions node)
        : m_host(std::move(host)), m_port(port), m_node(node) {}

    void draw(tui::Buffer& frame) override { draw_explorer(frame, m_state); }
    ViewKey on_key(const Key& key) override { return explorer_key(m_state, key); }
    void set_loading(bool on) override { m_state.loading = on; }

    // The work captures copies of host, port, limits and state, so the fetch reads nothing of the
    // view; only the returned step uses the view pointer, and it replaces the whole state, loading
    // included.
    RefreshWork begin_refresh() override {
        return [view = this, host = m_host, port = m_port, node = m_node,
                copy = m_state](std::stop_token stop) mutable -> RefreshResult {
            fetch_explorer_data(host, port, copy, node, stop);
            return [view, fetched = std::move(copy)]() mutable {
                // The selection belongs to the keys pressed meanwhile, not to the refresh.
                fetched.table_state = view->m_state.table_state;
                view->m_state = std::move(fetched);
            };
        };
    }

private:
    std::string m_host;
    std::uint16_t m_port;
    NodeRpcOptions m_node;
    ExplorerState m_state;
};

}  // namespace

void fetch_explorer_data(std::string_view host, std::uint16_t port, ExplorerState& state, const NodeRpcOptions& node,
                         const std::stop_token& stop) {
    auto chain = node_rpc_call(host, port, node_method::get_chain_info, empty_params(), node);
    // Set even when the call fails, so the Chain area shows the error instead of staying empty.
    state.refreshed = true;
    // On failure the old height, tip and rows stay; only error and loading change.
    if (!chain) {
        state.error = "Node unreachable: " + chain.error().message();
        state.loading = false;
        return;
    }
    ExplorerChainInfo info = read_explorer_chain_info(*chain);
    state.height = info.height;
    state.tip_hash = std::move(info.tip_hash);
    state.peer_count = info.peer_count;
    state.error.reset();

    std::vector<explorer::BlockRow> rows;
    // Walks down from the tip, at most 20 heights and never below 0: height 5 gives rows 5 to 0
    // (six), height 100 gives rows 100 to 81.
    for (std::uint64_t back = 0; back < k_explorer_blocks && back <= state.height; ++back) {
        // A stop ends the refresh before the next call; the rows gathered so far are dropped and
        // the old table stays, while the chain values already set are kept.
        if (stop.stop_requested()) {
            state.loading = false;
            return;
        }
        const std::uint64_t height = state.height - back;
        auto block = node_rpc_call(host, port, node_method::get_block_by_height, block_by_height_params(height), node);
        // A failed block call leaves that height out, so the table can hold fewer than 20 rows.
        if (!block) continue;
        ExplorerBlock read = read_explorer_block(*block);
        rows.push_back(explorer::BlockRow{height, std::move(read.hash), read.tx_count, std::move(read.timestamp)});
    }
    state.blocks = std::move(rows);
    state.loading = false;
}

void draw_explorer(tui::Buffer& frame, ExplorerState& state) {
    const std::vector<tui::Rect> areas = tui::split(frame.area(), tui::Direction::vertical, k_areas);
    draw_title(areas[0], frame, state.loading);
    draw_chain(areas[1], frame, state);
    draw_blocks(areas[2], frame, state);
    draw_footer(areas[3], frame);
}

ViewKey explorer_key(ExplorerState& state, const Key& key) {
    const bool letter = key.code == KeyCode::character;
    // Ctrl+C quits only without Alt; a plain "c" does nothing and is not read as any other key.
    if (letter && key.text == "c") return key.ctrl && !key.alt ? ViewKey::quit : ViewKey::none;
    if (letter && key.text == "q") return ViewKey::quit;
    if (letter && key.text == "r") return ViewKey::refresh;
    const std::size_t rows = state.blocks.size();
    if (key.code == KeyCode::down || (letter && key.text == "j")) {
        // With no selection Down picks row 0; otherwise it moves one row and stops at the last:
        // with 20 rows, 19 stays 19. With no rows, last is 0, so the selection becomes 0.
        const std::size_t last = rows == 0 ? 0 : rows - 1;
        state.table_state.selected = state.table_state.selected ? std::min(*state.table_state.selected + 1, last) : 0;
    } else if (key.code == KeyCode::up || (letter && key.text == "k")) {
        // Up stops at row 0, and with no selection it also sets row 0.
        const std::size_t selected = state.table_state.selected.value_or(0);
        state.table_state.selected = selected == 0 ? 0 : selected - 1;
    }
    return ViewKey::none;
}

Status run_explorer(const Config& config, const ExplorerOptions& options) {
    ExplorerView view(config.node.rpc_host, config.node.rpc_port, options.node);
    return run_live_view(view, options.view);
}

}  // namespace vorq

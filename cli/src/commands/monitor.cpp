/*
 * Drives the full-screen stack monitor through a MonitorView, which the live-view loop draws,
 * sends keys to and refreshes. A refresh copies the current MonitorState into a worker, where
 * fetch_monitor_snapshot queries the node (chain, node and mempool info) and the agent (health,
 * then status). It pushes one sample into each fixed-length history and advances tick. The worker
 * gives back a closure that, when run, replaces the view's state with the fetched copy.
 * draw_monitor lays the screen out in six rows and leaves the sections empty until the first
 * refresh has ended; a node error shows as a red line.
 */
#include "commands/monitor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "views/layout.hpp"
#include "views/view_text.hpp"
#include "views/widgets.hpp"
#include "vorq/node_methods.hpp"

namespace vorq {

namespace {

using tui::Colour;
using tui::Constraint;
using tui::Line;
using tui::Span;

// The number of tip-hash characters shown before the ellipsis.
constexpr std::size_t k_tip_chars = 16;

// From top to bottom: a title of 3 rows, three sections of 7 rows each, the charts taking the rest
// (at least 3 rows), and a footer of 2 rows.
constexpr std::array<Constraint, 6> k_areas = {Constraint::length(3), Constraint::length(7), Constraint::length(7),
                                               Constraint::length(7), Constraint::min(3),    Constraint::length(2)};
constexpr std::array<Constraint, 2> k_chart_halves = {Constraint::percentage(50), Constraint::percentage(50)};

void push_sample(std::vector<std::uint64_t>& history, std::uint64_t sample) {
    // Keeps the history at k_monitor_history samples: when it is full, the oldest samples are
    // erased so that k_monitor_history - 1 remain before the push. With a limit of 60 and 60
    // samples, the first one goes and the new one is appended at the end.
    if (history.size() >= k_monitor_history) history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(k_monitor_history - 1));
    history.push_back(sample);
}

// A bordered block titled `title` holding `lines`.
void draw_section(const tui::Rect& area, tui::Buffer& frame, std::string title, std::vector<Line> lines) {
    const tui::Block block{.title = std::move(title)};
    block.render(area, frame);
    // The text is drawn inside the border, in Block::inner of the area.
    tui::Paragraph{std::move(lines)}.render(tui::Block::inner(area), frame);
}

void draw_title(const tui::Rect& area, tui::Buffer& frame, const MonitorState& state) {
    const tui::Block block{.title = {}, .title_style = {}, .border_style = tui::fg(Colour::yellow)};
    block.render(area, frame);
    Line line{{Span{"  VORQ ", tui::bold_fg(Colour::yellow)}, Span{"Stack Monitor", tui::bold_fg(Colour::white)}}};
    // While a refresh runs, a spinner replaces the tick count.
    if (state.loading) {
        line.spans.push_back(Span{"  \u27f3", tui::fg(Colour::dark_gray)});
    } else {
        line.spans.push_back(Span{fmt::format("  tick #{}", state.tick), {}});
    }
    tui::Paragraph{{std::move(line)}}.render(tui::Block::inner(area), frame);
}

void draw_chart(const tui::Rect& area, tui::Buffer& frame, std::string title, const std::vector<std::uint64_t>& data,
                std::optional<std::uint64_t> max, Colour colour) {
    const tui::Block block{.title = std::move(title)};
    block.render(area, frame);
    tui::Sparkline{data, max, tui::fg(colour)}.render(tui::Block::inner(area), frame);
}

// The upper bound of the hashrate chart: the largest sample (1 when that is 0), plus 1.
std::uint64_t hashrate_chart_bound(const std::vector<std::uint64_t>& data) {
    std::uint64_t largest = 0;
    for (const std::uint64_t sample : data) largest = std::max(largest, sample);
    if (largest == 0) largest = 1;
    // For example, samples {0, 0} give 2 and {5, 12} give 13; a sample at the uint64 maximum stays
    // at the maximum instead of overflowing.
    return largest == std::numeric_limits<std::uint64_t>::max() ? largest : largest + 1;
}

class MonitorView final : public LiveView {
public:
    MonitorView(std::string node_host, std::uint16_t node_port, std::string agent_url, MonitorLimits limits)
        : m_host(std::move(node_host)), m_port(node_port), m_agent(std::move(agent_url)), m_limits(limits) {}

    void draw(tui::Buffer& frame) override { draw_monitor(frame, m_state); }
    ViewKey on_key(const Key& key) override { return monitor_key(key); }
    void set_loading(bool on) override { m_state.loading = on; }

    RefreshWork begin_refresh() override {
        return [view = this, host = m_host, port = m_port, agent = m_agent, limits = m_limits,
                copy = m_state](std::stop_token stop) mutable -> RefreshResult {
            fetch_monitor_snapshot(copy, host, port, agent, limits, stop);
            return [view, fetched = std::move(copy)]() mutable { view->m_state = std::move(fetched); };
        };
    }

private:
    std::string m_host;
    std::uint16_t m_port;
    std::string m_agent;
    MonitorLimits m_limits;
    MonitorState m_state = new_monitor_state();
};

}  // namespace

MonitorState new_monitor_state() {
    MonitorState state;
    // The histories start full of zeros, so the charts span their whole length from the first
    // frame; push_sample then keeps that length.
    state.height_history.assign(k_monitor_history, 0);
    state.hashrate_history.assign(k_monitor_history, 0);
    return state;
}

std::uint64_t hashrate_sample(double hashrate) {
    const double khs = hashrate / 1000.0;
    // NaN, zero and negative rates give 0.
    if (std::isnan(khs) || khs <= 0.0) return 0;
    // 2^64 is exactly representable; every double below it converts without overflow.
    if (khs >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    // The conversion truncates: 1999 H/s gives a sample of 1.
    return static_cast<std::uint64_t>(khs);
}

void fetch_monitor_snapshot(MonitorState& state, std::string_view node_host, std::uint16_t node_port,
                            std::string_view agent_url, const MonitorLimits& limits, const std::stop_token& stop) {
    // Checked before every call after the first.
    const auto stopped = [&] {
        if (!stop.stop_requested()) return false;
        // A stopped refresh clears loading so the view does not stay in its loading look, and it
        // leaves tick and the histories unchanged.
        state.loading = false;
        return true;
    };
    // Each refresh clears the previous error; only a failed chain call sets a new one.
    state.error.reset();
    auto chain = node_rpc_call(node_host, node_port, node_method::get_chain_info, empty_params(), limits.node);
    if (!chain) {
        state.error = "Node: " + chain.error().message();
    } else {
        MonitorChainInfo info = read_monitor_chain_info(*chain);
        // When the reply has no chain height, the height from the previous refresh is kept.
        if (info.chain_height) state.height = *info.chain_height;
        // Peers go back to 0 and are set again only if get_node_info answers.
        state.peers = 0;
        state.tip_hash = std::move(info.tip_hash);
        if (stopped()) return;
        if (auto node = node_rpc_call(node_host, node_port, node_method::get_node_info, empty_params(), limits.node))
            state.peers = read_node_info(*node).known_peers;
    }
    if (stopped()) return;
    if (auto mempool = node_rpc_call(node_host, node_port, node_method::get_mempool_info, empty_params(), limits.node)) {
        state.mempool_txs = read_monitor_mempool_transactions(*mempool);
        state.hashrate = 0.0;
    }

    if (stopped()) return;
    // A health probe that cannot run at all counts as an agent that is not there.
    const Result<bool> health = agent_rpc::health(agent_url, limits.agent_health);
    state.agent_online = health.ok() && *health;
    // A stop requested at this point only skips the status read: the samples, the tick and loading
    // below are still updated.
    if (state.agent_online && !stopped()) {
        // A failed status read leaves the previous model and session count.
        if (auto status = agent_rpc::get_json(agent_url, "status", limits.agent_read)) {
            state.agent_model = read_text_or(*status, "model", "");
            state.sessions = read_u64_or(*status, "sessions", 0);
        }
    }

    // Only the height modulo 1000 is charted: 123456 becomes 456, so the chart wraps back to 0 at
    // each thousand.
    push_sample(state.height_history, state.height % 1000);
    push_sample(state.hashrate_history, hashrate_sample(state.hashrate));
    ++state.tick;
    state.loading = false;
}

void draw_monitor(tui::Buffer& frame, const MonitorState& state) {
    const std::vector<tui::Rect> areas = tui::split(frame.area(), tui::Direction::vertical, k_areas);
    // A negative frame width counts as 0 for the text fitting below.
    const std::size_t room = static_cast<std::size_t>(std::max(frame.area().width, 0));
    draw_title(areas[0], frame, state);

    // Before the first refresh has ended there are no values: the sections are drawn empty.
    const auto shown = [&state](std::vector<Line> lines) {
        if (state.tick == 0) lines.clear();
        return lines;
    };
    const Span core =
        state.error ? Span{"  \u25cf L1 Core Node   " + tui::screen_text(*state.error, room), tui::fg(Colour::red)}
                    : Span{fmt::format("  \u25cf L1 Core Node   online  height={}  peers={}  tip={}\u2026", state.height,
                                       state.peers, tui::screen_text(state.tip_hash, k_tip_chars)),
                           tui::fg(Colour::green)};
    draw_section(areas[1], frame, "L1 \u2014 Core",
                 shown({Line{{core}}, Line{{Span{"  \u25cf L1 Seed Node   (p2p connected)", tui::fg(Colour::dark_gray)}}}}));

    draw_section(areas[2], frame, "L1 \u2014 Pool",
                 shown({Line{{Span{fmt::format("  \u25cf Stratum pool   miners={}  hashrate={:.1f} kH/s",
                                               state.mempool_txs, state.hashrate / 1000.0),
                                   tui::fg(Colour::cyan)}}}}));

    // An empty model name shows as "?".
    const std::string model = state.agent_model.empty() ? "?" : tui::screen_text(state.agent_model, room);
    const Span agent = state.agent_online
                           ? Span{fmt::format("  \u25cf Ombrasel   online  model={}  sessions={}", model, state.sessions),
                                  tui::fg(Colour::magenta)}
                           : Span{"  \u25cf Ombrasel   unreachable \u2014 start with: vorq agent start",
                                  tui::fg(Colour::red)};
    draw_section(areas[3], frame, "L3 \u2014 AI Native",
                 shown({Line{{agent}}, Line{{Span{"  \u25cf Fluxen / QELM     (via agent)", tui::fg(Colour::dark_gray)}}}}));

    const std::vector<tui::Rect> charts = tui::split(areas[4], tui::Direction::horizontal, k_chart_halves);
    draw_chart(charts[0], frame, "Block height (relative)", state.height_history, std::nullopt, Colour::green);
    draw_chart(charts[1], frame, "Hashrate (kH/s)", state.hashrate_history,
               hashrate_chart_bound(state.hashrate_history), Colour::cyan);

    tui::Paragraph{{Line{{Span{"  q quit   r refresh   auto-refresh every 5s", tui::fg(Colour::dark_gray)}}}}}.render(
        areas[5], frame);
}

ViewKey monitor_key(const Key& key) {
    if (key.code != KeyCode::character) return ViewKey::none;
    // Only Ctrl+C without Alt quits; a plain "c" or Ctrl+Alt+C does nothing.
    if (key.text == "c") return key.ctrl && !key.alt ? ViewKey::quit : ViewKey::none;
    if (key.text == "q") return ViewKey::quit;
    if (key.text == "r") return ViewKey::refresh;
    return ViewKey::none;
}

Status run_monitor(const Config& config, const MonitorOptions& options) {
    // The node address and the agent URL come from the config, and the view holds its state for
    // the whole run.
    MonitorView view(config.node.rpc_host, config.node.rpc_port, config.agent.url, options.limits);
    return run_live_view(view, options.view);
}

}  // namespace vorq

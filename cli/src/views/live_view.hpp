// The full-screen terminal handling and the view loop shared by the block explorer and the stack
// monitor.
//
// The loop holds the terminal (raw mode, alternate screen, hidden cursor; given back on every way
// out, signals included) and waits in poll(2) for a key, the end of a refresh, a change of the
// terminal's size or the time of the next automatic refresh, so an open view costs no CPU between
// events. Node and service calls never run in it: each refresh runs on a thread of its own over a
// copy of the view's state and hands its result back to the loop, which applies it between two
// frames. So the quit key works at any time, also while a refresh waits on a node that does not
// answer; that refresh is told to stop, makes no further calls once the one it waits on ends, and
// its result is dropped.
//
// Every pass draws one frame into an off-screen buffer and sends only the cells that changed, in
// one write; after a resize the whole frame is sent over a cleared screen.
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>
#include <stop_token>

#include "terminal/keys.hpp"
#include "views/cell_buffer.hpp"
#include "vorq/error.hpp"

namespace vorq {

enum class ViewKey { none, quit, refresh };

// A refresh's result, applied to the view on the loop's thread.
using RefreshResult = std::function<void()>;
// One refresh, run beside the loop. It must not touch the view: it works on copies and returns
// what the loop then applies. Once `stop` is requested (the view was left) it makes no further
// calls.
using RefreshWork = std::function<RefreshResult(std::stop_token stop)>;

class LiveView {
public:
    virtual ~LiveView() = default;
    // Draws the whole view into `frame` (the terminal's area).
    virtual void draw(tui::Buffer& frame) = 0;
    // What `key` does.
    virtual ViewKey on_key(const Key& key) = 0;
    // The next refresh, over a copy of the state as it is now.
    virtual RefreshWork begin_refresh() = 0;
    // Sets or clears the state's loading mark. A refresh's result clears it; after a refresh that
    // failed or threw the loop clears it, and the values shown stay those of the last good one.
    virtual void set_loading(bool on) = 0;
};

// How long a refresh runs before the loading mark is shown: a quick one changes only the rows
// whose data changed.
inline constexpr std::chrono::milliseconds k_loading_mark_delay{250};

struct LiveViewOptions {
    std::chrono::milliseconds refresh_period{10'000};
    std::chrono::milliseconds loading_mark_delay = k_loading_mark_delay;
    int in_fd = STDIN_FILENO;
    int out_fd = STDOUT_FILENO;
};

// Runs `view` until its quit key: the first refresh at once (its loading mark shown from the first
// frame), then one every `refresh_period` after the end of the last automatic one; a refresh
// asked for while one runs follows it. Success on quit, with the terminal given back. Errors:
// "Cannot set up the terminal" (no terminal on standard input or output, raw mode on or off),
// "Cannot write to the terminal" (also when giving it back on quit), "Cannot read from the
// terminal" (its input ended or failed); the terminal is given back first. On every way out a
// refresh still running is told to stop.
Status run_live_view(LiveView& view, const LiveViewOptions& options);

}  // namespace vorq

#include "views/live_view.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "file_descriptor.hpp"
#include "output.hpp"
#include "runtime.hpp"
#include "terminal/terminal.hpp"

namespace vorq {

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// Reads everything waiting on a non-blocking descriptor.
void drain(int fd) {
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

// ---- terminal size changes ----------------------------------------------------------------

// Write end of the pipe that SIGWINCH writes one byte to; -1 while no view runs.
volatile std::sig_atomic_t g_resize_fd = -1;

extern "C" void note_resize(int) {
    const int saved_errno = errno;
    const int fd = g_resize_fd;
    if (fd >= 0) {
        const char byte = 1;
        (void)!::write(fd, &byte, 1);
    }
    errno = saved_errno;
}

// While alive, every change of the terminal's size makes `fd()` readable.
class ResizeWatch {
public:
    ResizeWatch() {
        auto ends = open_pipe(O_CLOEXEC | O_NONBLOCK);
        if (!ends) return;
        m_pipe = std::move(*ends);
        g_resize_fd = m_pipe.write_end.get();
        struct sigaction action {};
        action.sa_handler = note_resize;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        m_installed = ::sigaction(SIGWINCH, &action, &m_old) == 0;
    }
    // The handler is gone before the pipe closes.
    ~ResizeWatch() {
        if (m_installed) ::sigaction(SIGWINCH, &m_old, nullptr);
        g_resize_fd = -1;
    }
    ResizeWatch(const ResizeWatch&) = delete;
    ResizeWatch& operator=(const ResizeWatch&) = delete;

    // -1 when no pipe could be made: sizes are then read at each pass only.
    [[nodiscard]] int fd() const { return m_pipe.read_end.get(); }

private:
    Pipe m_pipe;
    bool m_installed = false;
    struct sigaction m_old {};
};

// ---- refreshes beside the loop ------------------------------------------------------------

// Where a running refresh leaves its result, and how the loop tells it to stop. Shared by the loop
// and the refresh's thread, so a refresh the loop has abandoned still has somewhere to put it.
class RefreshChannel {
public:
    RefreshChannel() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    [[nodiscard]] int wake_fd() const { return m_wake.get(); }
    [[nodiscard]] std::stop_token stop_token() const { return m_stop.get_token(); }
    void stop() { m_stop.request_stop(); }

    void deliver(RefreshResult result) {
        {
            const std::lock_guard lock(m_mutex);
            m_result = std::move(result);
            m_done = true;
        }
        if (m_wake.get() >= 0) {
            const std::uint64_t one = 1;
            (void)!::write(m_wake.get(), &one, sizeof one);
        }
    }

    // The result once delivered (a null function when the refresh failed to make one).
    std::optional<RefreshResult> take() {
        const std::lock_guard lock(m_mutex);
        if (!m_done) return std::nullopt;
        m_done = false;
        return std::move(m_result);
    }

private:
    FileDescriptor m_wake;
    std::mutex m_mutex;
    bool m_done = false;
    RefreshResult m_result;
    std::stop_source m_stop;
};

void run_refresh(const std::shared_ptr<RefreshChannel>& channel, const RefreshWork& work) {
    RefreshResult result;
    try {
        result = work(channel->stop_token());
    } catch (...) {
        // Nothing to apply; the loop goes on.
    }
    channel->deliver(std::move(result));
}

// Milliseconds from `now` to `when`, rounded up so that a wait never ends just before it.
int millis_until(Clock::time_point when, Clock::time_point now) {
    if (when <= now) return 0;
    const auto left = std::chrono::ceil<Millis>(when - now).count();
    return static_cast<int>(std::min<Millis::rep>(left, INT_MAX));
}

Error read_error(int code) { return Error("Cannot read from the terminal", {os_error_text(code)}); }

}  // namespace

Status run_live_view(LiveView& view, const LiveViewOptions& options) {
    if (::isatty(options.out_fd) == 0)
        return Error("Cannot set up the terminal", {options.out_fd == STDOUT_FILENO ? "standard output is not a terminal"
                                                                                    : os_error_text(ENOTTY)});
    auto opened = TerminalSession::open(options.in_fd, options.out_fd, {.alternate_screen = true, .hide_cursor = true});
    if (!opened) return std::move(opened).error();
    TerminalSession& session = **opened;
    const ResizeWatch resize;
    const bool colour = colour_enabled();
    const Millis period = std::max(options.refresh_period, Millis(0));

    std::shared_ptr<RefreshChannel> running;  // the refresh in progress, if any
    // However the loop ends, a refresh still running makes no further calls.
    struct StopOnExit {
        const std::shared_ptr<RefreshChannel>& running;
        ~StopOnExit() {
            if (running) running->stop();
        }
    } const stop_on_exit{running};
    bool running_is_automatic = false;
    bool refresh_asked = false;               // asked for while one was running
    std::optional<Clock::time_point> loading_mark_at;
    Clock::time_point last_automatic = Clock::now();

    // Applies the running refresh's result once it is there; a refresh asked for meanwhile starts.
    std::function<void()> collect_refresh;
    const auto start_refresh = [&](bool automatic) {
        auto channel = std::make_shared<RefreshChannel>();
        auto work = std::make_shared<const RefreshWork>(view.begin_refresh());
        const bool beside =
            channel->wake_fd() >= 0 && spawn_detached([channel, work] { run_refresh(channel, *work); });
        running = std::move(channel);
        running_is_automatic = automatic;
        loading_mark_at = Clock::now() + options.loading_mark_delay;
        // Without a thread, or a way to hear from one, the refresh runs here and now.
        if (!beside) {
            run_refresh(running, *work);
            collect_refresh();
        }
    };
    collect_refresh = [&] {
        auto result = running->take();
        if (!result) return;
        if (*result) {
            (*result)();
        } else {
            // It failed: the last good values stay, without the mark.
            view.set_loading(false);
        }
        if (running_is_automatic) last_automatic = Clock::now();
        running.reset();
        loading_mark_at.reset();
        if (refresh_asked) {
            refresh_asked = false;
            start_refresh(false);
        }
    };

    view.set_loading(true);
    start_refresh(true);
    if (running) loading_mark_at.reset();
    TerminalSize size = session.size();
    std::optional<tui::Buffer> shown;  // what the screen shows; none after a resize

    while (true) {
        tui::Buffer frame(tui::Rect{0, 0, size.cols, size.rows});
        view.draw(frame);
        const std::string output = shown ? tui::render_diff(*shown, frame, colour)
                                         : std::string(k_hide_cursor) + tui::render_full(frame, colour);
        if (!output.empty()) {
            if (Status written = session.write_frame(output); !written) return written;
        }
        shown = std::move(frame);

        const Clock::time_point now = Clock::now();
        int timeout = -1;
        if (!running) {
            timeout = millis_until(last_automatic + period, now);
        } else if (loading_mark_at) {
            timeout = millis_until(*loading_mark_at, now);
        }
        std::array<pollfd, 3> fds{{{options.in_fd, POLLIN, 0},
                                   {running ? running->wake_fd() : -1, POLLIN, 0},
                                   {resize.fd(), POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return read_error(errno);

        if (fds[2].revents != 0 || resize.fd() < 0) {
            if (fds[2].revents != 0) drain(fds[2].fd);
            const TerminalSize now_size = session.size();
            if (fds[2].revents != 0 || now_size.rows != size.rows || now_size.cols != size.cols) shown.reset();
            size = now_size;
        }
        if (running && fds[1].revents != 0) {
            drain(fds[1].fd);
            collect_refresh();
        }
        if (fds[0].revents != 0) {
            auto key = session.read_key(Millis(0));
            if (!key) return std::move(key).error();
            if (*key) {
                switch (view.on_key(**key)) {
                    case ViewKey::quit: return session.restore();
                    case ViewKey::refresh:
                        // A refresh asked for by a key leaves the automatic rhythm as it is.
                        if (running) {
                            refresh_asked = true;
                        } else {
                            start_refresh(false);
                        }
                        break;
                    case ViewKey::none: break;
                }
            }
        }
        if (running && loading_mark_at && Clock::now() >= *loading_mark_at) {
            view.set_loading(true);
            loading_mark_at.reset();
        }
        if (!running && Clock::now() - last_automatic >= period) start_refresh(true);
    }
}

}  // namespace vorq

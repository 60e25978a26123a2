/*
 * Puts one terminal at a time into raw mode and makes sure it is given back. open saves the
 * current modes, fills the global ActiveSession with the restore sequences, installs the signal
 * handlers and arms them, and only then sets raw mode and writes the entering sequences.
 * give_back, reached from restore, the destructor and a failed write, writes the restore
 * sequences, sets the saved modes again, removes the handlers and frees the in-use flag. The
 * handler and give_back share g_armed: whichever clears it first does the restore, and the other
 * skips it.
 */
#include "terminal/terminal.hpp"

#include "file_descriptor.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace vorq {

namespace {

// The signals whose default action ends the process while the terminal may be in raw mode.
constexpr std::array<int, 3> k_restored_signals = {SIGINT, SIGTERM, SIGHUP};

// What the signal handlers need to give the terminal back: written before a session arms them,
// read only while armed.
struct ActiveSession {
    int in_fd = -1;
    int out_fd = -1;
    termios saved{};
    char restore[64] = {};       // control sequences of a normal restore
    std::size_t restore_length = 0;
    char abort_restore[64] = {};  // the same after a signal: colours reset, a fresh line
    std::size_t abort_length = 0;
    // Dispositions replaced by install_handlers; remove_handlers puts back only the entries whose
    // handled flag is set.
    std::array<struct sigaction, k_restored_signals.size()> old_actions{};
    std::array<bool, k_restored_signals.size()> handled{};
};

// Global because a signal handler receives nothing but the signal number.
ActiveSession g_session;
volatile std::sig_atomic_t g_armed = 0;
// Set by open and cleared only by give_back, so a second open fails until the first session is
// given back.
bool g_in_use = false;

// Async-signal-safe: tcsetattr, write, sigaction and raise only. Writes `sequences`, then sets the
// saved modes again whatever the write gave; each step's error number goes to its out-value (0:
// done).
void restore_saved_modes(const char* sequences, std::size_t length, int& write_failure, int& modes_failure) noexcept {
    write_failure = modes_failure = 0;
    if (!g_armed) return;
    // Cleared before writing, so a signal arriving during a normal restore finds nothing armed and
    // does not write the sequences a second time.
    g_armed = 0;
    // The interrupted code sees its own errno after the handler returns.
    const int saved_errno = errno;
    write_failure = write_all(g_session.out_fd, std::string_view(sequences, length));
    if (::tcsetattr(g_session.in_fd, TCSANOW, &g_session.saved) != 0) modes_failure = errno;
    errno = saved_errno;
}

extern "C" void restore_and_reraise(int signal) {
    int write_failure = 0;
    int modes_failure = 0;
    restore_saved_modes(g_session.abort_restore, g_session.abort_length, write_failure, modes_failure);
    // Back to the default action first; otherwise the raise would only run this handler again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Delivered with the default action as soon as this handler returns.
    ::raise(signal);
}

// There is no bound check; open's inputs stay small: with both modes, restore holds 6 + 8 = 14
// bytes and abort_restore holds 4 + 14 = 18.
void append(char (&buffer)[64], std::size_t& length, std::string_view text) {
    std::memcpy(buffer + length, text.data(), text.size());
    length += text.size();
}

void install_handlers() {
    for (std::size_t i = 0; i < k_restored_signals.size(); ++i) {
        struct sigaction current {};
        ::sigaction(k_restored_signals[i], nullptr, &current);
        // Reset for every session, so flags left by an earlier session never restore stale
        // entries.
        g_session.handled[i] = false;
        // A signal the process ignores or handles itself keeps its disposition.
        if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) continue;
        struct sigaction action {};
        action.sa_handler = restore_and_reraise;
        sigemptyset(&action.sa_mask);
        // All three are blocked while the handler runs, so a second signal cannot interleave with
        // the restore.
        for (int other : k_restored_signals) sigaddset(&action.sa_mask, other);
        if (::sigaction(k_restored_signals[i], &action, &g_session.old_actions[i]) == 0) g_session.handled[i] = true;
    }
}

void remove_handlers() {
    for (std::size_t i = 0; i < k_restored_signals.size(); ++i)
        if (g_session.handled[i]) ::sigaction(k_restored_signals[i], &g_session.old_actions[i], nullptr);
}

Error setup_error(std::string cause) { return Error("Cannot set up the terminal", {std::move(cause)}); }

Error write_error(int code) { return Error("Cannot write to the terminal", {os_error_text(code)}); }

}  // namespace

termios raw_terminal_modes(termios modes) {
    // With ICRNL off, Enter arrives as a carriage return; with ISIG off, Ctrl+C arrives as a byte
    // instead of SIGINT.
    modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // A read blocks until at least one byte is there, with no inter-byte timer.
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

std::optional<TerminalSize> terminal_size(int fd) {
    winsize size{};
    // A reported size of zero counts as unknown, so size() falls back to the other descriptor or
    // to 24 x 80.
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return std::nullopt;
    return TerminalSize{size.ws_row, size.ws_col};
}

TerminalSession::TerminalSession(int in_fd, int out_fd)
    : m_in_fd(in_fd), m_out_fd(out_fd), m_input(fd_byte_source(in_fd)) {
    m_notice_hold.emplace();
}

Result<std::unique_ptr<TerminalSession>> TerminalSession::open(int in_fd, int out_fd, ScreenModes modes) {
    if (g_in_use) return setup_error("the terminal is already in use");
    termios saved{};
    if (::tcgetattr(in_fd, &saved) != 0) {
        // Only standard input gets the friendly message; other descriptors report the system's
        // reason.
        if (errno == ENOTTY && in_fd == STDIN_FILENO) return setup_error("standard input is not a terminal");
        return setup_error(os_error_text(errno));
    }

    // The shared state is complete before the handlers are armed, so a signal never sees
    // half-filled sequences.
    g_session.in_fd = in_fd;
    g_session.out_fd = out_fd;
    g_session.saved = saved;
    g_session.restore_length = 0;
    g_session.abort_length = 0;
    append(g_session.abort_restore, g_session.abort_length, "\x1b[0m");
    if (modes.hide_cursor) append(g_session.restore, g_session.restore_length, k_show_cursor);
    if (modes.alternate_screen) append(g_session.restore, g_session.restore_length, k_leave_alternate_screen);
    append(g_session.abort_restore, g_session.abort_length, {g_session.restore, g_session.restore_length});
    // Without the alternate screen, a fresh line keeps what follows a signal off the prompt's
    // line.
    if (!modes.alternate_screen) append(g_session.abort_restore, g_session.abort_length, "\r\n");

    // Armed before raw mode is set, so a signal arriving right after tcsetattr still gives the
    // terminal back.
    install_handlers();
    g_in_use = true;
    g_armed = 1;
    std::unique_ptr<TerminalSession> session(new TerminalSession(in_fd, out_fd));

    const termios raw = raw_terminal_modes(saved);
    if (::tcsetattr(in_fd, TCSANOW, &raw) != 0) {
        const int code = errno;
        // Releases the handlers and the in-use flag that were already taken.
        session->give_back();
        return setup_error(os_error_text(code));
    }
    std::string enter;
    if (modes.alternate_screen) enter += k_enter_alternate_screen;
    if (modes.hide_cursor) enter += k_hide_cursor;
    if (!enter.empty()) {
        // write_frame has already given the terminal back; the session is destroyed on this
        // return.
        if (Status s = session->write_frame(enter); !s) return std::move(s).error();
    }
    return session;
}

TerminalSession::~TerminalSession() { give_back(); }

Status TerminalSession::restore() {
    const GiveBackFailure failure = give_back();
    if (failure.write != 0) return write_error(failure.write);
    if (failure.modes != 0) return setup_error(os_error_text(failure.modes));
    return {};
}

TerminalSession::GiveBackFailure TerminalSession::give_back() noexcept {
    GiveBackFailure failure;
    // Makes the destructor harmless after restore() or a failed write.
    if (!m_open) return failure;
    m_open = false;
    if (m_write_failed) {
        // Nothing more reaches that output; only the modes can still be given back.
        if (g_armed) {
            g_armed = 0;
            if (::tcsetattr(m_in_fd, TCSANOW, &g_session.saved) != 0) failure.modes = errno;
        }
    } else {
        restore_saved_modes(g_session.restore, g_session.restore_length, failure.write, failure.modes);
    }
    remove_handlers();
    g_in_use = false;
    // Held notices are released only after the screen is restored.
    m_notice_hold.reset();  // held notices now land below what the session left on the screen
    return failure;
}

Status TerminalSession::write_frame(std::string_view frame) {
    if (m_write_failed || !m_open) return write_error(EIO);
    const int failure = write_all(m_out_fd, frame);
    if (failure == 0) return {};
    m_write_failed = true;
    // Restores at once, so a broken output never leaves the terminal in raw mode.
    give_back();
    return write_error(failure);
}

Result<std::optional<Key>> TerminalSession::read_key(std::chrono::milliseconds timeout,
                                                     std::chrono::milliseconds escape_timeout) {
    auto key = decode_key(m_input, timeout, escape_timeout);
    if (!key) return Error("Cannot read from the terminal", {key.error().message()});
    return key;
}

TerminalSize TerminalSession::size() const {
    if (auto size = terminal_size(m_out_fd)) return *size;
    if (auto size = terminal_size(m_in_fd)) return *size;
    return TerminalSize{};
}

}  // namespace vorq

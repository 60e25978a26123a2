// The operator's terminal in raw mode, shared by the prompts and the full-screen views.
//
// A TerminalSession puts the input terminal into raw mode (no echo, no line editing, no signals
// from keys; output processing stays on) and, on request, switches the output to the alternate
// screen and hides the cursor. It gives the terminal back exactly as it found it on every way out:
// its destructor (normal end, an error, an exception), a failed write (restored at once), and the
// signals SIGINT, SIGTERM and SIGHUP, whose handlers restore the terminal and then end the process
// by the signal's default action. One session is open at a time in a process.
//
// Each frame is sent with one write (continued only when the system takes it in parts). While a
// session is open, notices of background work are held back and written once it has given the
// terminal back.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include <termios.h>

#include "output.hpp"
#include "terminal/keys.hpp"
#include "vorq/error.hpp"

namespace vorq {

struct TerminalSize {
    int rows = 24;
    int cols = 80;
};

struct ScreenModes {
    bool alternate_screen = false;  // draw on the alternate screen, leave it on restore
    bool hide_cursor = false;       // hide the cursor, show it again on restore
};

// The control sequences the sessions write.
inline constexpr std::string_view k_enter_alternate_screen = "\x1b[?1049h";
inline constexpr std::string_view k_leave_alternate_screen = "\x1b[?1049l";
inline constexpr std::string_view k_hide_cursor = "\x1b[?25l";
inline constexpr std::string_view k_show_cursor = "\x1b[?25h";

// `modes` with the changes of raw mode: no echo, no canonical input, no signal keys, no
// extended input processing, no flow control, no CR/NL translation on input; one byte per read.
termios raw_terminal_modes(termios modes);

class TerminalSession {
public:
    // Raw mode on terminal `in_fd` and `modes` on `out_fd`. Errors: "Cannot set up the terminal"
    // over "standard input is not a terminal" (or the system's reason), also when another session
    // is open; "Cannot write to the terminal" over the system's reason (the terminal is restored).
    static Result<std::unique_ptr<TerminalSession>> open(int in_fd, int out_fd, ScreenModes modes);

    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Writes one frame. On failure the terminal is restored at once and the error "Cannot write
    // to the terminal" over the system's reason is returned; later writes fail the same way.
    Status write_frame(std::string_view frame);

    // The next key, or nothing when none is pressed within `timeout`. Error "Cannot read from the
    // terminal" over "end of input" or the system's reason.
    Result<std::optional<Key>> read_key(std::chrono::milliseconds timeout,
                                        std::chrono::milliseconds escape_timeout = k_escape_timeout);

    // The output terminal's size (the input's when the output has none; 24 x 80 when neither has).
    [[nodiscard]] TerminalSize size() const;

    // Gives the terminal back now (the destructor then does nothing more); every step is tried.
    // Errors: "Cannot write to the terminal" over the system's reason when the control sequences
    // could not be written, else "Cannot set up the terminal" over it when the saved modes could
    // not be set again. Nothing to do, and success, once given back.
    Status restore();

private:
    TerminalSession(int in_fd, int out_fd);
    // The system's error numbers of the steps of giving the terminal back that failed (0: done).
    struct GiveBackFailure {
        int write = 0;  // the control sequences
        int modes = 0;  // the saved modes
    };
    // restore(), also for the ways out that report nothing.
    GiveBackFailure give_back() noexcept;
    int m_in_fd;
    int m_out_fd;
    bool m_open = true;
    bool m_write_failed = false;
    ByteSource m_input;
    std::optional<InteractiveScreenScope> m_notice_hold;
};

// The size of terminal `fd`, when it is one and reports a size.
std::optional<TerminalSize> terminal_size(int fd);

}  // namespace vorq

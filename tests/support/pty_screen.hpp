// Test support: a program on a pseudo-terminal, its screen read through libvterm.
//
// The child gets the pty as its controlling terminal and as standard input, output and error
// (standard input may come from /dev/null, standard output go to a file, and standard error go to
// /dev/full, so that every write to it fails). The test sends
// keys, waits for screen conditions with a deadline (never a fixed sleep), reads the visible
// screen and its scrollback as text, looks at colours and boldness, at whether the alternate
// screen and a hidden cursor were used, and at the terminal's modes (termios) after the child is
// done. The test keeps the terminal's other side open, so its modes stay readable after the end.
//
//   TempDir home;
//   auto screen = PtyScreen::start_vorq(home, {.args = {"menu"}});
//   ASSERT_TRUE(screen->wait_for_text("VORQ operator dashboard"));
//   screen->send(keys::down);
//   screen->send(keys::enter);
//   const auto end = screen->wait_exit();
//   EXPECT_TRUE(screen->modes_restored());
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <termios.h>

#include "process.hpp"

struct VTerm;
struct VTermScreen;

namespace vorq::test {

// The bytes of the keys a terminal sends.
namespace keys {
inline constexpr std::string_view up = "\x1b[A";
inline constexpr std::string_view down = "\x1b[B";
inline constexpr std::string_view right = "\x1b[C";
inline constexpr std::string_view left = "\x1b[D";
inline constexpr std::string_view enter = "\r";
inline constexpr std::string_view escape = "\x1b";
inline constexpr std::string_view tab = "\t";
inline constexpr std::string_view backspace = "\x7f";
inline constexpr std::string_view ctrl_c = "\x03";
inline constexpr std::string_view ctrl_d = "\x04";
}  // namespace keys

inline constexpr std::chrono::milliseconds k_screen_wait{20000};

struct PtyOptions {
    std::vector<std::string> args{};            // after the program name
    std::map<std::string, std::string> env{};   // added to the clean environment
    std::vector<std::string> path_prefix{};     // directories put first on PATH
    std::optional<std::string> cwd{};
    int rows = 40;
    int cols = 100;
    bool stderr_to_full = false;                // standard error on /dev/full: its writes fail
    bool stdin_null = false;                    // standard input from /dev/null, not the pty
    std::optional<std::string> stdout_file{};   // standard output into this file, not the pty
};

struct PtyExit {
    bool exited = false;  // ended with exit `code`; otherwise ended by `signal`
    int code = -1;
    int signal = 0;
};

// How one cell is drawn: bold, and its foreground and background colours as palette indexes
// (-1: the default).
struct CellStyle {
    bool bold = false;
    int fg = -1;
    int bg = -1;
    bool operator==(const CellStyle&) const = default;
};

struct ScreenPosition {
    int row = 0;
    int col = 0;
};

class PtyScreen {
public:
    // `program` with `options.args`, the clean environment of run_program plus TERM=xterm-256color.
    static std::unique_ptr<PtyScreen> start(const std::string& program, PtyOptions options);
    // The built vorq with HOME set to `home`.
    static std::unique_ptr<PtyScreen> start_vorq(const TempDir& home, PtyOptions options);
    // `body` in a forked copy of the test process (no exec), on the pty; its result is the exit
    // code. Only for single-threaded tests: a fork copies no other thread.
    static std::unique_ptr<PtyScreen> start_function(const std::function<int()>& body, PtyOptions options);

    ~PtyScreen();
    PtyScreen(const PtyScreen&) = delete;
    PtyScreen& operator=(const PtyScreen&) = delete;

    // Types `bytes` on the terminal.
    void send(std::string_view bytes);
    // Gives the terminal a new size, as a window resized by the operator (the child gets SIGWINCH).
    void resize(int rows, int cols);

    // Reads the output until `condition` holds (true) or `limit` has passed (false).
    bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = k_screen_wait);
    // Until `text` stands on the visible screen.
    bool wait_for_text(std::string_view text, std::chrono::milliseconds limit = k_screen_wait);
    // Until the screen and its scrollback hold `text` at least `times` times.
    bool wait_for_count(std::string_view text, std::size_t times, std::chrono::milliseconds limit = k_screen_wait);
    // Until the child has ended (its last output read); nothing when `limit` passed first.
    std::optional<PtyExit> wait_exit(std::chrono::milliseconds limit = k_screen_wait);

    // The visible rows, trailing blanks removed.
    [[nodiscard]] std::vector<std::string> screen_lines() const;
    // The visible rows joined by line feeds, trailing empty rows removed.
    [[nodiscard]] std::string screen_text() const;
    // The lines scrolled off the top followed by the visible screen.
    [[nodiscard]] std::string history_text() const;
    [[nodiscard]] bool shows(std::string_view text) const;
    [[nodiscard]] std::size_t count(std::string_view text) const;
    // The first place of `text` on the visible screen.
    [[nodiscard]] std::optional<ScreenPosition> find(std::string_view text) const;
    [[nodiscard]] CellStyle style_at(ScreenPosition position) const;
    // The style of the first character of `text` on the visible screen.
    [[nodiscard]] std::optional<CellStyle> style_of(std::string_view text) const;
    [[nodiscard]] ScreenPosition cursor() const { return m_cursor; }

    [[nodiscard]] bool alternate_screen() const { return m_alternate; }
    [[nodiscard]] bool alternate_screen_entered() const { return m_alternate_seen; }
    [[nodiscard]] bool cursor_visible() const { return m_cursor_visible; }
    [[nodiscard]] bool cursor_was_hidden() const { return m_cursor_hidden_seen; }

    // The terminal's modes now, and whether they equal those it had when the child started.
    [[nodiscard]] termios modes() const;
    [[nodiscard]] bool modes_restored() const;
    // Whether the terminal is in raw mode now (no canonical input, no echo).
    [[nodiscard]] bool raw_mode() const;

    // Every byte the child wrote so far.
    [[nodiscard]] const std::string& output() const { return m_output; }

    [[nodiscard]] pid_t pid() const { return m_pid; }
    void kill(int signal) const;
    // Closes the terminal's controlling side: the child's terminal goes away.
    void hang_up();

    // Called by libvterm.
    void on_property(int property, bool value);
    void on_scrolled_line(std::string line);
    void on_cursor(int row, int col) { m_cursor = {row, col}; }

private:
    PtyScreen() = default;
    void open_terminal(const PtyOptions& options);
    void after_fork(pid_t pid);
    // Reads what is there within `limit`; true when something was read.
    bool pump(std::chrono::milliseconds limit);
    [[nodiscard]] std::string row_text(int row, std::vector<std::size_t>* cell_offsets) const;

    int m_master = -1;
    int m_slave = -1;
    int m_pidfd = -1;
    pid_t m_pid = -1;
    std::optional<PtyExit> m_exit;
    termios m_initial{};
    int m_rows = 0;
    int m_cols = 0;
    VTerm* m_vt = nullptr;
    VTermScreen* m_screen = nullptr;
    std::vector<std::string> m_scrollback;
    std::string m_output;
    ScreenPosition m_cursor;
    bool m_alternate = false;
    bool m_alternate_seen = false;
    bool m_cursor_visible = true;
    bool m_cursor_hidden_seen = false;
};

}  // namespace vorq::test

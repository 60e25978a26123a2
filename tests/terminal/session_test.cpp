// The raw-mode guard on a real pseudo-terminal: raw mode, the alternate screen and the hidden
// cursor while a session is open, and the terminal given back exactly as it was on every way
// out: the end of the scope, an exception, SIGINT, SIGTERM and SIGHUP, and a failed write.
// Each case runs the session in a forked child whose terminal is the pty.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "output.hpp"

#include "pty_screen.hpp"
#include "terminal/terminal.hpp"

namespace vorq {
namespace {

using test::keys::enter;
using test::PtyExit;
using test::PtyScreen;

constexpr ScreenModes k_full_screen{.alternate_screen = true, .hide_cursor = true};

// Writes the line to descriptor 1 in one call, with no stdio buffer in between, so the text
// reaches the pty even when the child returns right after. The children report their results this
// way because the parent can only read the screen.
void say(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    (void)!::write(STDOUT_FILENO, line.data(), line.size());
}

// Opens a full-screen session, draws a frame, then waits for one key.
int open_draw_and_wait() {
    // Codes 10, 11 and 12 tell the parent which step failed. 0 means a key arrived and the session
    // was closed as it went out of scope.
    auto session = TerminalSession::open(STDIN_FILENO, STDOUT_FILENO, k_full_screen);
    if (!session) return 10;
    if (!(*session)->write_frame("\x1b[H\x1b[2Jframe READY")) return 11;
    // The hour-long wait keeps the child on the drawn frame until the parent sends a key or a
    // signal.
    auto key = (*session)->read_key(std::chrono::hours(1));
    return key.ok() ? 0 : 12;
}

// Checks both halves of the session's life. While it was open, the child entered the alternate
// screen and hid the cursor. Now the primary screen is back, the cursor is visible again, and the
// original terminal modes are in place.
void expect_given_back(const PtyScreen& screen) {
    EXPECT_TRUE(screen.alternate_screen_entered());
    EXPECT_FALSE(screen.alternate_screen());
    EXPECT_TRUE(screen.cursor_was_hidden());
    EXPECT_TRUE(screen.cursor_visible());
    EXPECT_TRUE(screen.modes_restored());
}

// A notice of background work that comes while the session owns the screen lands after it.
int open_with_notice_and_wait() {
    auto session = TerminalSession::open(STDIN_FILENO, STDOUT_FILENO, k_full_screen);
    if (!session) return 10;
    // The notice is issued from another thread, and that thread is joined before the frame is
    // drawn, so the notice comes while the session holds the screen. The test expects it held back
    // until the session is closed.
    std::thread([] { print_background_notice("NOTICE LINE\r\n"); }).join();
    if (!(*session)->write_frame("\x1b[H\x1b[2Jframe READY")) return 11;
    auto key = (*session)->read_key(std::chrono::hours(1));
    return key.ok() ? 0 : 12;
}

TEST(TerminalSession, BackgroundNoticesWaitUntilTheTerminalIsGivenBack) {
    auto screen = PtyScreen::start_function(open_with_notice_and_wait, {});
    ASSERT_TRUE(screen->wait_for_text("frame READY")) << screen->screen_text();
    // While the frame is up, no part of the notice may be on the screen.
    EXPECT_EQ(screen->screen_text().find("NOTICE"), std::string::npos) << screen->screen_text();
    screen->send("x");
    const auto end = screen->wait_exit();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 0);
    EXPECT_FALSE(screen->alternate_screen());
    // After exit the notice is on the primary screen, so the held-back text was written once the
    // terminal was given back.
    EXPECT_NE(screen->screen_text().find("NOTICE LINE"), std::string::npos) << screen->screen_text();
}

TEST(TerminalSession, RawModeAlternateScreenAndHiddenCursorUntilTheScopeEnds) {
    auto screen = PtyScreen::start_function(open_draw_and_wait, {});
    ASSERT_TRUE(screen->wait_for_text("frame READY")) << screen->screen_text();
    EXPECT_TRUE(screen->alternate_screen());
    EXPECT_FALSE(screen->cursor_visible());
    // While the session is open, the pty must be in raw mode and not yet in its original modes.
    EXPECT_TRUE(screen->raw_mode());
    EXPECT_FALSE(screen->modes_restored());
    // Any key ends read_key. The child then returns 0, and the session closes at the end of its
    // scope.
    screen->send("x");
    const auto end = screen->wait_exit();
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->code, 0);
    expect_given_back(*screen);
    EXPECT_FALSE(screen->shows("frame READY"));  // the alternate screen is gone, the old one is back
}

TEST(TerminalSession, AnExceptionGivesTheTerminalBack) {
    auto screen = PtyScreen::start_function(
        [] {
            try {
                auto session = TerminalSession::open(STDIN_FILENO, STDOUT_FILENO, k_full_screen);
                if (!session) return 10;
                (void)(*session)->write_frame("thrown READY");
                (void)(*session)->read_key(std::chrono::hours(1));
                // The throw happens while the session is still alive, so unwinding closes the
                // session before the catch runs. The code 3 shows that the exception path was
                // taken.
                throw std::runtime_error("boom");
            } catch (const std::runtime_error&) {
                return 3;
            }
        },
        {});
    ASSERT_TRUE(screen->wait_for_text("thrown READY"));
    // Enter ends the wait in read_key, which lets the throw happen.
    screen->send(enter);
    const auto end = screen->wait_exit();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 3);
    expect_given_back(*screen);
}

TEST(TerminalSession, SignalsGiveTheTerminalBackThenEndTheProcessByTheSignal) {
    // Each signal gets a fresh child. The child must die by that very signal, so a session that
    // gave the terminal back and then exited normally would fail here.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        auto screen = PtyScreen::start_function(open_draw_and_wait, {});
        ASSERT_TRUE(screen->wait_for_text("frame READY"));
        screen->kill(signal);
        const auto end = screen->wait_exit();
        ASSERT_TRUE(end);
        EXPECT_FALSE(end->exited);
        EXPECT_EQ(end->signal, signal);
        expect_given_back(*screen);
    }
}

TEST(TerminalSession, HandlersAreRemovedWithTheSession) {
    auto screen = PtyScreen::start_function(
        [] {
            {
                // The session lives only in this inner block. The test then reads the SIGTERM
                // disposition, which must be SIG_DFL again.
                auto session = TerminalSession::open(STDIN_FILENO, STDOUT_FILENO, ScreenModes{});
                if (!session) return 10;
            }
            struct sigaction now {};
            ::sigaction(SIGTERM, nullptr, &now);
            say(now.sa_handler == SIG_DFL ? "default again" : "still handled");
            return 0;
        },
        {});
    ASSERT_TRUE(screen->wait_exit());
    EXPECT_TRUE(screen->shows("default again")) << screen->screen_text();
    EXPECT_TRUE(screen->modes_restored());
}

TEST(TerminalSession, AFailedWriteGivesTheModesBackAtOnce) {
    auto screen = PtyScreen::start_function(
        [] {
            // /dev/full can be opened, but every write to it fails with ENOSPC, which gives a
            // terminal output that never accepts a byte.
            const int full = ::open("/dev/full", O_WRONLY);
            // Entering the alternate screen is the first write; it fails.
            auto refused = TerminalSession::open(STDIN_FILENO, full, k_full_screen);
            // With the alternate screen requested, open itself must fail because its first write
            // fails. 10 marks an open that succeeded.
            if (refused) return 10;
            say(refused.error().message() + " / " + refused.error().causes().front());
            // With no screen modes there is nothing to write at open, so the session does open on
            // the same failing descriptor.
            auto session = TerminalSession::open(STDIN_FILENO, full, ScreenModes{});
            if (!session) return 11;
            const Status first = (*session)->write_frame("lost");
            termios now{};
            ::tcgetattr(STDIN_FILENO, &now);
            // ICANON set means canonical input is back. The raw modes were undone by the failed
            // write itself, while the session was still in scope. The second write must fail as
            // well.
            const bool cooked = (now.c_lflag & ICANON) != 0;
            const Status second = (*session)->write_frame("lost too");
            say(std::string(first.ok() ? "written" : first.error().message()) + (cooked ? " cooked" : " raw") +
                (second.ok() ? " written" : " failed again"));
            return 0;
        },
        {});
    const auto end = screen->wait_exit();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 0);
    EXPECT_TRUE(screen->shows("Cannot write to the terminal / No space left on device (os error 28)"))
        << screen->screen_text();
    EXPECT_TRUE(screen->shows("Cannot write to the terminal cooked failed again"));
    EXPECT_TRUE(screen->modes_restored());
}

TEST(TerminalSession, AFailedGiveBackIsReportedAndTheModesComeBackAllTheSame) {
    auto screen = PtyScreen::start_function(
        [] {
            // A duplicate of stdout, so that the test can later point it at /dev/full with dup2
            // while say keeps writing to the real pty.
            const int out = ::dup(STDOUT_FILENO);
            auto session = TerminalSession::open(STDIN_FILENO, out, k_full_screen);
            if (!session) return 10;
            // The sequences that leave the alternate screen and show the cursor are lost.
            ::dup2(::open("/dev/full", O_WRONLY), out);
            // The first restore reports the lost writes with the OS error as its cause. The second
            // must succeed with nothing left to do. The parent still sees the original modes, so
            // the termios settings come back even though the writes failed.
            const Status first = (*session)->restore();
            const Status second = (*session)->restore();
            say((first ? "given back" : first.error().message() + " / " + first.error().causes().front()) +
                (second ? " then nothing more" : " then failed again"));
            return 0;
        },
        {});
    ASSERT_TRUE(screen->wait_exit());
    EXPECT_TRUE(screen->shows("Cannot write to the terminal / No space left on device (os error 28) then nothing more"))
        << screen->screen_text();
    EXPECT_TRUE(screen->modes_restored());
}

TEST(TerminalSession, OneSessionAtATimeAndOnlyOnATerminal) {
    auto screen = PtyScreen::start_function(
        [] {
            auto first = TerminalSession::open(STDIN_FILENO, STDOUT_FILENO, ScreenModes{});
            if (!first) return 10;
            auto second = TerminalSession::open(STDIN_FILENO, STDOUT_FILENO, ScreenModes{});
            // The second open, made while the first session is live, must be refused, and its
            // first cause is printed.
            say(second ? "two sessions" : second.error().causes().front());
            // 12 marks a failed restore of the first session.
            if (!(*first)->restore()) return 12;
            const int null_fd = ::open("/dev/null", O_RDONLY);
            ::dup2(null_fd, STDIN_FILENO);
            auto none = TerminalSession::open(STDIN_FILENO, STDOUT_FILENO, ScreenModes{});
            say(none ? "opened" : none.error().message() + ": " + none.error().causes().front());
            return 0;
        },
        {});
    ASSERT_TRUE(screen->wait_exit());
    EXPECT_TRUE(screen->shows("the terminal is already in use")) << screen->screen_text();
    EXPECT_TRUE(screen->shows("Cannot set up the terminal: standard input is not a terminal"));
    EXPECT_TRUE(screen->modes_restored());
}

TEST(TerminalSession, RawModesKeepOutputProcessing) {
    // Runs with no pty at all: raw_terminal_modes is a pure function of the given termios.
    termios cooked{};
    cooked.c_iflag = ICRNL | IXON;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    const termios raw = raw_terminal_modes(cooked);
    // Input CR-to-NL translation, flow control, canonical mode, echo, signal keys and extended
    // input processing must all be cleared. c_oflag is left exactly as it was, so OPOST with ONLCR
    // still turns \n into \r\n on output.
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_oflag, cooked.c_oflag);
    // VMIN 1 with VTIME 0 makes each read block until at least one byte arrives, with no
    // inter-byte timer.
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
}

}  // namespace
}  // namespace vorq

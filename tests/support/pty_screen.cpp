/*
 * Runs a program, or a function in a forked child, on a pseudo-terminal and feeds everything it
 * writes through libvterm, so tests can read the drawn screen, the lines scrolled away, colours
 * and terminal modes. start and start_function open the pty and emulator, fork, make the slave the
 * child's controlling terminal, then after_fork records the pid, opens a pidfd and makes the
 * master non-blocking. pump is the one place that reads the master: it keeps the raw bytes in
 * m_output and feeds libvterm, whose callbacks update alternate-screen, cursor and scrollback
 * state. The wait methods loop around pump until a condition holds, the child ends or time runs
 * out, while the screen queries only see what earlier pumps delivered.
 */
#include "pty_screen.hpp"
#include "vterm_text.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vorq::test {

namespace {

using Millis = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Without a pidfd the end of the child is looked for this often.
constexpr Millis k_exit_poll{5};
// While the screen stays still, a waited-for condition is checked again this often.
constexpr Millis k_recheck{10};

// A freshly opened terminal in its usual cooked modes.
termios cooked_modes() {
    // Every field starts zeroed, so any flag or control character not set below is off; openpty
    // applies these and m_initial is then read back from them.
    termios t{};
    t.c_iflag = BRKINT | ICRNL | IXON | IUTF8;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD;
    // ICANON and ECHO are the two flags raw_mode() checks for being cleared.
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE;
    t.c_cc[VINTR] = 0x03;
    t.c_cc[VQUIT] = 0x1c;
    t.c_cc[VERASE] = 0x7f;
    t.c_cc[VKILL] = 0x15;
    t.c_cc[VEOF] = 0x04;
    t.c_cc[VTIME] = 0;
    // With VMIN 1 and VTIME 0 a non-canonical read returns as soon as one byte is there, with no
    // timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    t.c_cc[VSUSP] = 0x1a;
    t.c_cc[VREPRINT] = 0x12;
    t.c_cc[VWERASE] = 0x17;
    t.c_cc[VLNEXT] = 0x16;
    t.c_cc[VDISCARD] = 0x0f;
    ::cfsetispeed(&t, B38400);
    ::cfsetospeed(&t, B38400);
    return t;
}

// Only spaces are removed; an empty cell reads as a space, so this strips a row's unused columns.
void trim_right(std::string& text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
}

// Trailing empty lines are dropped, so a mostly blank screen doesn't end in a run of newlines;
// all-empty input gives "".
std::string join_lines(const std::vector<std::string>& lines) {
    std::size_t last = lines.size();
    while (last > 0 && lines[last - 1].empty()) --last;
    std::string out;
    for (std::size_t i = 0; i < last; ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

// Overlapping matches count, since each search resumes one byte after the last hit: "aa" in "aaa"
// gives 2. An empty needle gives 0.
std::size_t occurrences(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return 0;
    std::size_t n = 0;
    for (std::size_t pos = haystack.find(needle); pos != std::string_view::npos; pos = haystack.find(needle, pos + 1))
        ++n;
    return n;
}

// Only the two properties PtyScreen tracks are passed on; every property gets 1 back.
int settermprop_cb(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_ALTSCREEN || prop == VTERM_PROP_CURSORVISIBLE)
        static_cast<PtyScreen*>(user)->on_property(prop, value->boolean != 0);
    return 1;
}

// Called with a row leaving the top of the screen; its text is built and trimmed the same way as
// screen_lines, so scrollback and screen join without a seam.
int sb_pushline_cb(int cols, const VTermScreenCell* cells, void* user) {
    std::string line;
    for (int i = 0; i < cols; ++i) line += vterm_cell_text(cells[i]);
    trim_right(line);
    static_cast<PtyScreen*>(user)->on_scrolled_line(std::move(line));
    return 1;
}

int movecursor_cb(VTermPos pos, VTermPos, int, void* user) {
    static_cast<PtyScreen*>(user)->on_cursor(pos.row, pos.col);
    return 1;
}

// Positional: the three hooks sit in the movecursor, settermprop and sb_pushline slots of
// VTermScreenCallbacks; every other hook is null.
const VTermScreenCallbacks k_callbacks = {
    nullptr, nullptr, movecursor_cb, settermprop_cb, nullptr, nullptr, sb_pushline_cb, nullptr,
};

// Puts `path` in place of descriptor `fd` (in the child, between fork and exec).
bool redirect(int fd, const char* path, int flags) {
    const int opened = ::open(path, flags, 0600);
    // On failure the child exits 125, the same code as a failed login_tty, apart from chdir
    // failure (126) and exec failure (127).
    if (opened < 0 || ::dup2(opened, fd) < 0) return false;
    ::close(opened);
    return true;
}

// argv and envp point into the string vectors' buffers, so the strings must stay unchanged and
// alive until execve.
struct ChildSetup {
    std::vector<std::string> argv_strings;
    std::vector<std::string> env_strings;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// options.env is applied last, so it overrides PATH, LANG, TERM or a passed-through variable;
// std::map leaves envp sorted by name. Example: path_prefix {"/tmp/f"} gives
// PATH=/tmp/f:/usr/local/bin:/usr/bin:/bin.
ChildSetup child_setup(const std::string& program, const PtyOptions& options) {
    std::map<std::string, std::string> env;
    std::string path;
    for (const auto& p : options.path_prefix) path += p + ":";
    path += "/usr/local/bin:/usr/bin:/bin";
    env["PATH"] = path;
    env["LANG"] = "C.UTF-8";
    env["TERM"] = "xterm-256color";
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"})
        if (const char* v = std::getenv(keep)) env[keep] = v;
    for (const auto& [k, v] : options.env) env[k] = v;

    ChildSetup setup;
    for (const auto& [k, v] : env) setup.env_strings.push_back(k + "=" + v);
    setup.argv_strings.push_back(program);
    setup.argv_strings.insert(setup.argv_strings.end(), options.args.begin(), options.args.end());
    for (auto& s : setup.argv_strings) setup.argv.push_back(s.data());
    setup.argv.push_back(nullptr);
    for (auto& s : setup.env_strings) setup.envp.push_back(s.data());
    setup.envp.push_back(nullptr);
    return setup;
}

}  // namespace

namespace {

// Picks 1 to 4 bytes by range. Example: U+00E9 is below 0x800, so it gives 0xC0|(0xE9>>6) = 0xC3
// then 0x80|(0xE9&0x3F) = 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// The text of one cell; nothing for the right half of a wide character.
std::string vterm_cell_text(const VTermScreenCell& cell) {
    // libvterm marks the second column of a wide character with -1, so the character's text
    // appears once.
    if (cell.chars[0] == static_cast<std::uint32_t>(-1)) return {};
    if (cell.chars[0] == 0) return " ";
    std::string out;
    // Combining characters after the base are appended, up to VTERM_MAX_CHARS_PER_CELL or the
    // first 0.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) append_utf8(out, cell.chars[i]);
    return out;
}

void PtyScreen::open_terminal(const PtyOptions& options) {
    m_rows = options.rows;
    m_cols = options.cols;
    termios modes = cooked_modes();
    winsize size{static_cast<unsigned short>(m_rows), static_cast<unsigned short>(m_cols), 0, 0};
    // The child sees the given modes and window size from its first ioctl; libvterm is sized to
    // match below.
    if (::openpty(&m_master, &m_slave, nullptr, &modes, &size) != 0) throw std::runtime_error("openpty failed");
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    ::tcgetattr(m_slave, &m_initial);

    m_vt = vterm_new(m_rows, m_cols);
    vterm_set_utf8(m_vt, 1);
    m_screen = vterm_obtain_screen(m_vt);
    // Alternate-screen switches reach on_property, which on_scrolled_line relies on to keep
    // alternate-screen lines out of scrollback.
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_set_callbacks(m_screen, &k_callbacks, this);
    vterm_screen_reset(m_screen, 1);
}

void PtyScreen::after_fork(pid_t pid) {
    m_pid = pid;
    // When pidfd_open fails m_pidfd is -1 and wait_exit falls back to checking every k_exit_poll.
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

std::unique_ptr<PtyScreen> PtyScreen::start(const std::string& program, PtyOptions options) {
    std::unique_ptr<PtyScreen> screen(new PtyScreen());
    screen->open_terminal(options);
    ChildSetup setup = child_setup(program, options);
    const int slave = screen->m_slave;
    const int master = screen->m_master;
    // The environment and argv are built before fork, so the child only redirects, changes
    // directory and execs.
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(master);
        const int own = ::dup(slave);  // login_tty closes the descriptor it is given
        if (own < 0 || ::login_tty(own) != 0) ::_exit(125);
        // These come after login_tty, so each replaces the terminal on that one descriptor while
        // the others stay on the pty.
        if (options.stderr_to_full && !redirect(STDERR_FILENO, "/dev/full", O_WRONLY)) ::_exit(125);
        if (options.stdin_null && !redirect(STDIN_FILENO, "/dev/null", O_RDONLY)) ::_exit(125);
        if (options.stdout_file && !redirect(STDOUT_FILENO, options.stdout_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC))
            ::_exit(125);
        if (options.cwd && ::chdir(options.cwd->c_str()) != 0) ::_exit(126);
        ::execve(program.c_str(), setup.argv.data(), setup.envp.data());
        ::_exit(127);
    }
    // The parent keeps its slave descriptor; modes() reads the terminal modes through it, also
    // after the child exits.
    screen->after_fork(pid);
    return screen;
}

std::unique_ptr<PtyScreen> PtyScreen::start_vorq(const TempDir& home, PtyOptions options) {
    // emplace leaves a HOME already in options.env as it is.
    options.env.emplace("HOME", home.str());
    return start(vorq_binary(), std::move(options));
}

// The child is a copy of the test process; _exit with body's result skips the test's atexit
// handlers and static destructors there.
std::unique_ptr<PtyScreen> PtyScreen::start_function(const std::function<int()>& body, PtyOptions options) {
    std::unique_ptr<PtyScreen> screen(new PtyScreen());
    screen->open_terminal(options);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(screen->m_master);
        const int own = ::dup(screen->m_slave);
        if (own < 0 || ::login_tty(own) != 0) ::_exit(125);
        ::_exit(body());
    }
    screen->after_fork(pid);
    return screen;
}

// Only a child not yet reaped is killed and waited for; once m_exit is set the pid is not
// signalled again.
PtyScreen::~PtyScreen() {
    if (m_pid > 0 && !m_exit) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    if (m_pidfd >= 0) ::close(m_pidfd);
    if (m_master >= 0) ::close(m_master);
    if (m_slave >= 0) ::close(m_slave);
    if (m_vt != nullptr) vterm_free(m_vt);
}

// The seen flags latch: they stay true after the program leaves the alternate screen or shows the
// cursor again, so a test can check it happened at all.
void PtyScreen::on_property(int property, bool value) {
    if (property == VTERM_PROP_ALTSCREEN) {
        m_alternate = value;
        if (value) m_alternate_seen = true;
    } else if (property == VTERM_PROP_CURSORVISIBLE) {
        m_cursor_visible = value;
        if (!value) m_cursor_hidden_seen = true;
    }
}

void PtyScreen::on_scrolled_line(std::string line) {
    // Lines scrolled inside the alternate screen are dropped, so history_text holds main-screen
    // output only.
    if (!m_alternate) m_scrollback.push_back(std::move(line));
}

// When the pty buffer is full, pumping the child's output lets a child blocked on writing carry on
// and read its input; other write errors throw.
void PtyScreen::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pump(Millis(1));
                continue;
            }
            throw std::runtime_error(std::string("cannot write to the pty: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void PtyScreen::resize(int rows, int cols) {
    // What was drawn for the old size is read first, with the old size.
    while (pump(Millis(0))) {
    }
    m_rows = rows;
    m_cols = cols;
    // The emulator takes the new size before the pty does, so the redraw after the SIGWINCH that
    // TIOCSWINSZ sends is read at the new size.
    vterm_set_size(m_vt, rows, cols);
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    if (::ioctl(m_master, TIOCSWINSZ, &size) != 0) throw std::runtime_error("cannot resize the pty");
}

bool PtyScreen::pump(Millis limit) {
    // After hang_up there is nothing to read.
    if (m_master < 0) return false;
    pollfd p{m_master, POLLIN, 0};
    // A negative limit becomes 0, an immediate check.
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<Millis::rep>(limit.count(), 0)));
    if (ready <= 0) return false;
    bool got = false;
    char buffer[65536];
    while (true) {
        // Reads until the master has nothing more (EAGAIN) or the child's side is closed, so one
        // pump takes in everything ready.
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0) break;
        got = true;
        m_output.append(buffer, static_cast<std::size_t>(n));
        vterm_input_write(m_vt, buffer, static_cast<std::size_t>(n));
    }
    if (got) vterm_screen_flush_damage(m_screen);
    return got;
}

// The condition is checked before any reading, so one that already holds returns true even with a
// zero limit; while nothing arrives it is checked again every k_recheck, and once more just after
// the deadline.
bool PtyScreen::wait_for(const std::function<bool()>& condition, Millis limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
        if (condition()) return true;
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        // Conditions on other things than the screen (files, fakes) are looked at again soon.
        pump(std::min(left, k_recheck));
    }
}

bool PtyScreen::wait_for_text(std::string_view text, Millis limit) {
    return wait_for([&] { return shows(text); }, limit);
}

// count searches history_text, so text that has scrolled off the top still counts.
bool PtyScreen::wait_for_count(std::string_view text, std::size_t times, Millis limit) {
    return wait_for([&] { return count(text) >= times; }, limit);
}

// Output is pumped while waiting so a child blocked writing to a full pty can reach its exit; a
// later call returns the stored m_exit. A child ended by a signal gives exited false, code -1 and
// the signal number.
std::optional<PtyExit> PtyScreen::wait_exit(Millis limit) {
    const auto deadline = Clock::now() + limit;
    while (!m_exit) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            PtyExit end;
            end.exited = WIFEXITED(status);
            end.code = end.exited ? WEXITSTATUS(status) : -1;
            end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            m_exit = end;
            break;
        }
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        std::vector<pollfd> fds;
        if (m_master >= 0) fds.push_back({m_master, POLLIN, 0});
        if (m_pidfd >= 0) fds.push_back({m_pidfd, POLLIN, 0});
        const Millis wait = m_pidfd >= 0 ? left : std::min(left, k_exit_poll);
        ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        pump(Millis(0));
    }
    // Takes in what the child wrote before it ended, so screen queries see its last output.
    while (pump(Millis(0))) {
    }
    return m_exit;
}

std::string PtyScreen::row_text(int row, std::vector<std::size_t>* cell_offsets) const {
    std::string text;
    for (int col = 0; col < m_cols; ++col) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(m_screen, VTermPos{row, col}, &cell);
        // One offset per column, the byte where that cell's text starts; a wide character's right
        // half shares the next cell's offset since it adds no bytes.
        if (cell_offsets != nullptr) cell_offsets->push_back(text.size());
        text += vterm_cell_text(cell);
    }
    return text;
}

std::vector<std::string> PtyScreen::screen_lines() const {
    std::vector<std::string> lines;
    for (int row = 0; row < m_rows; ++row) {
        std::string line = row_text(row, nullptr);
        trim_right(line);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string PtyScreen::screen_text() const { return join_lines(screen_lines()); }

std::string PtyScreen::history_text() const {
    std::vector<std::string> lines = m_scrollback;
    for (auto& line : screen_lines()) lines.push_back(std::move(line));
    return join_lines(lines);
}

bool PtyScreen::shows(std::string_view text) const { return screen_text().find(text) != std::string::npos; }

std::size_t PtyScreen::count(std::string_view text) const { return occurrences(history_text(), text); }

// Maps the byte offset of the first match in a row back to the last column starting at or before
// it. Example: row "é ab" has offsets 0,2,3,4 (é is 2 bytes), so "ab" at byte 3 gives column 2.
// Text split over rows is not found.
std::optional<ScreenPosition> PtyScreen::find(std::string_view text) const {
    for (int row = 0; row < m_rows; ++row) {
        std::vector<std::size_t> offsets;
        const std::string line = row_text(row, &offsets);
        const std::size_t at = line.find(text);
        if (at == std::string::npos) continue;
        for (int col = m_cols - 1; col >= 0; --col)
            if (offsets[static_cast<std::size_t>(col)] <= at) return ScreenPosition{row, col};
    }
    return std::nullopt;
}

CellStyle PtyScreen::style_at(ScreenPosition position) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(m_screen, VTermPos{position.row, position.col}, &cell);
    CellStyle style;
    style.bold = cell.attrs.bold != 0;
    // Only indexed, non-default colours are reported; default or RGB colours leave fg and bg as
    // CellStyle has them.
    if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) style.fg = cell.fg.indexed.idx;
    if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) style.bg = cell.bg.indexed.idx;
    return style;
}

std::optional<CellStyle> PtyScreen::style_of(std::string_view text) const {
    const auto at = find(text);
    if (!at) return std::nullopt;
    return style_at(*at);
}

termios PtyScreen::modes() const {
    termios now{};
    ::tcgetattr(m_slave, &now);
    return now;
}

// Flags and control characters are compared with the state at open; line speeds are not.
bool PtyScreen::modes_restored() const {
    const termios now = modes();
    return now.c_iflag == m_initial.c_iflag && now.c_oflag == m_initial.c_oflag &&
           now.c_cflag == m_initial.c_cflag && now.c_lflag == m_initial.c_lflag &&
           std::memcmp(now.c_cc, m_initial.c_cc, sizeof now.c_cc) == 0;
}

bool PtyScreen::raw_mode() const {
    const termios now = modes();
    // True only when canonical mode and echo are both off.
    return (now.c_lflag & (ICANON | ECHO)) == 0;
}

void PtyScreen::kill(int signal) const {
    if (m_pid > 0 && !m_exit) ::kill(m_pid, signal);
}

void PtyScreen::hang_up() {
    // After this pump returns false and send throws, since writes to a closed descriptor fail.
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
}

}  // namespace vorq::test

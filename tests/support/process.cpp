/*
 * Runs programs under test as child processes and supplies their surroundings. TempDir makes a
 * fresh folder and removes it with its contents. FakeBin writes shell stubs that record each call
 * into numbered folders, which calls() reads back. run_program forks, execs with an environment
 * built from RunOptions, and feeds stdin while draining stdout and stderr with poll until both
 * close or the timeout passes. RunningProgram keeps a child alive for step-by-step reading; finish
 * then reaps it.
 */
#include "process.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorq::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vorq-test-XXXXXX").string();
    // mkdtemp replaces the Xs in place, hence the writable buffer; the folder is created with mode
    // 0700.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Restore permissions a test may have taken away, so removal succeeds.
    for (auto it = fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Adds owner permissions to every entry, so remove_all can enter and delete what a test
        // locked. Errors are ignored, so the destructor does not throw.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_path, ec);
}

fs::path TempDir::write(const std::string& relative, const std::string& content) const {
    const fs::path p = m_path / relative;
    // Creates missing parent folders; an existing file is truncated. Returns the full path.
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << content;
    return p;
}

// A missing file gives an empty string.
std::string TempDir::read(const std::string& relative) const {
    std::ifstream f(m_path / relative, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool TempDir::exists(const std::string& relative) const { return fs::exists(m_path / relative); }

// Every host is loopback at port 1, and the update check is off.
std::string loopback_config_toml() {
    return "[node]\nrpc_host = \"127.0.0.1\"\nrpc_port = 1\np2p_port = 1\n\n"
           "[pool]\nhost = \"127.0.0.1\"\nport = 1\n\n"
           "[agent]\nurl = \"http://127.0.0.1:1\"\nmodel = \"ombrasel-v2.2\"\n\n"
           "[cli]\nauto_update_check = false\n\n"
           "[topology.core]\nrpc_host = \"127.0.0.1\"\nrpc_port = 1\np2p_port = 1\npool_host = \"127.0.0.1\"\n"
           "pool_port = 1\n\n"
           "[topology.edge]\nrpc_host = \"127.0.0.1\"\nrpc_port = 1\np2p_port = 1\npool_host = \"127.0.0.1\"\n"
           "pool_port = 1\n";
}

void FakeBin::add(const std::string& name, int code, const std::string& out, const std::string& script) {
    // The calls folder's path is placed inside single quotes in the script, so it must not contain
    // a single quote.
    const std::string calls = (m_dir.path() / ("calls-" + name)).string();
    // Each call claims the next free numbered folder (mkdir is atomic), so calls made at the same
    // time keep one record each.
    std::string body = "#!/bin/sh\nd='" + calls +
                       "'\n/usr/bin/mkdir -p \"$d\"\nn=0\n"
                       "while ! /usr/bin/mkdir \"$d/$(printf %05d \"$n\")\" 2>/dev/null; do n=$((n+1)); done\n"
                       "f=\"$d/$(printf %05d \"$n\")\"\n"
                       ": > \"$f/args\"\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$f/args\"; done\n"
                       "/usr/bin/env -0 > \"$f/env\"\npwd > \"$f/cwd\"\n";
    // A custom script replaces the cat-and-exit tail, and code and out are then not used.
    if (!script.empty()) {
        body += script + "\n";
    } else {
        const std::string out_file = (m_dir.path() / ("out-" + name)).string();
        // The output is kept in a file and printed with cat, so any bytes pass unchanged.
        std::ofstream(out_file, std::ios::binary) << out;
        body += "/usr/bin/cat '" + out_file + "'\nexit " + std::to_string(code) + "\n";
    }
    const fs::path p = m_dir.write(name, body);
    // Setting owner_all (0700) replaces the mode, which makes the stub executable.
    fs::permissions(p, fs::perms::owner_all);
}

// Each stream is printed from its own file, then the stub exits with the answer's code.
void FakeBin::add(const std::string& name, const Answer& answer) {
    const std::string out_file = (m_dir.path() / ("out-" + name)).string();
    const std::string err_file = (m_dir.path() / ("err-" + name)).string();
    std::ofstream(out_file, std::ios::binary) << answer.out;
    std::ofstream(err_file, std::ios::binary) << answer.err;
    add(name, 0, "", "/usr/bin/cat '" + out_file + "'\n/usr/bin/cat '" + err_file + "' >&2\nexit " +
                         std::to_string(answer.code));
}

namespace {
// Each argument and environment entry is written with a trailing NUL, so "a\0b\0" gives {"a",
// "b"}. Bytes after the last NUL are dropped.
std::vector<std::string> split_nul(const std::string& data) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : data) {
        if (c == '\0') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return parts;
}
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
}  // namespace

// The folders are named by %05d, so the sort puts them in call order: 00000, 00001, and so on.
std::vector<FakeBin::Call> FakeBin::calls(const std::string& name) const {
    std::vector<Call> result;
    const fs::path d = m_dir.path() / ("calls-" + name);
    if (!fs::exists(d)) return result;
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(d)) folders.push_back(e.path());
    std::sort(folders.begin(), folders.end());
    for (const auto& f : folders) {
        Call call;
        call.args = split_nul(slurp(f / "args"));
        for (const auto& kv : split_nul(slurp(f / "env"))) {
            const auto eq = kv.find('=');
            // Splits at the first '=', so values may contain '='.
            if (eq != std::string::npos) call.env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        call.cwd = slurp(f / "cwd");
        // pwd ends with an LF, which is removed.
        if (!call.cwd.empty() && call.cwd.back() == '\n') call.cwd.pop_back();
        result.push_back(std::move(call));
    }
    return result;
}

std::vector<std::vector<std::string>> FakeBin::args(const std::string& name) const {
    std::vector<std::vector<std::string>> result;
    for (auto& call : calls(name)) result.push_back(std::move(call.args));
    return result;
}

// The path comes from the VORQ_BINARY macro.
std::string vorq_binary() { return VORQ_BINARY; }

namespace {
// The clean environment of a run: PATH with the run's prefix, LANG, the sanitizer options and the
// run's own additions and removals, as NAME=VALUE texts.
std::vector<std::string> environment_of(const RunOptions& options) {
    // A map removes duplicates and keeps names sorted. options.env overrides PATH, LANG and the
    // kept variables, and options.unset removes a name even if options.env set it.
    std::map<std::string, std::string> env;
    std::string path;
    // Prefix folders come before the system folders, so a FakeBin stub placed there shadows a real
    // program of the same name.
    for (const auto& p : options.path_prefix) path += p + ":";
    path += "/usr/local/bin:/usr/bin:/bin";
    env["PATH"] = path;
    env["LANG"] = "C.UTF-8";
    // Only these names are inherited from the test process.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"})
        if (const char* v = std::getenv(keep)) env[keep] = v;
    for (const auto& [k, v] : options.env) env[k] = v;
    for (const auto& k : options.unset) env.erase(k);

    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    return env_strings;
}

// The argument and environment arrays execve takes, for `program` run with `options`; they point
// into the object, which therefore stays where it was made.
class ExecLine {
public:
    // The char pointers point into m_env and m_args, and are taken only after both vectors are
    // complete, so no reallocation moves them. Copying is deleted because a copy would point into
    // the original.
    ExecLine(const std::string& program, const RunOptions& options) : m_env(environment_of(options)) {
        m_args.push_back(program);
        m_args.insert(m_args.end(), options.args.begin(), options.args.end());
        for (auto& text : m_env) m_envp.push_back(text.data());
        m_envp.push_back(nullptr);
        for (auto& text : m_args) m_argv.push_back(text.data());
        m_argv.push_back(nullptr);
    }
    ExecLine(const ExecLine&) = delete;
    ExecLine& operator=(const ExecLine&) = delete;
    char* const* argv() const { return m_argv.data(); }
    char* const* envp() const { return m_envp.data(); }

private:
    std::vector<std::string> m_env;
    std::vector<std::string> m_args;
    std::vector<char*> m_envp;
    std::vector<char*> m_argv;
};
}  // namespace

namespace {

// In the child, before it runs the program: the limits of `options`. Async-signal-safe.
void apply_limits(const RunOptions& options) {
    // Without a file size limit, the child runs unchanged.
    if (!options.file_size_limit) return;
    ::signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit changes; the hard limit stays as it was.
    limit.rlim_cur = static_cast<rlim_t>(*options.file_size_limit);
    // 125, 126 and 127 tell apart a limit failure, a chdir failure and an exec failure.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
}

}  // namespace

RunResult run_program(const std::string& program, const RunOptions& options) {
    const ExecLine line(program, options);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    // O_CLOEXEC closes the child's spare pipe ends at exec. dup2 clears the flag on descriptors 0
    // to 2, so only those stay open in the child.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (options.stdin_data) {
            ::dup2(in_pipe[0], 0);
        } else {
            // With no stdin data, the child reads /dev/null and gets EOF instead of waiting.
            const int null_fd = ::open("/dev/null", O_RDONLY);
            ::dup2(null_fd, 0);
        }
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        if (options.cwd && ::chdir(options.cwd->c_str()) != 0) ::_exit(126);
        apply_limits(options);
        ::execve(program.c_str(), line.argv(), line.envp());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ::signal(SIGPIPE, SIG_IGN);
    std::string input = options.stdin_data.value_or("");
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    // Absent or empty input closes the write end at once, so the child sees EOF.
    if (!options.stdin_data || input.empty()) {
        ::close(in_fd);
        in_fd = -1;
    }

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    // Loops until both stdout and stderr reach EOF. stdin is fed whenever poll reports it
    // writable.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // On the deadline the child is killed; waitpid below still reaps it.
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // EINTR simply polls again; any other poll error stops reading.
        if (::poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in_fd) {
                // Partial writes advance written. The write end closes once everything is sent, or
                // on an error such as EPIPE.
                const ssize_t w = ::write(in_fd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                if (w < 0 || written == input.size()) {
                    ::close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buf[65536];
            const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
            std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
            if (r > 0) {
                sink.append(buf, static_cast<std::size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
            }
        }
    }
    if (in_fd >= 0) ::close(in_fd);
    if (out_fd >= 0) ::close(out_fd);
    if (err_fd >= 0) ::close(err_fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal maps to 128 plus the signal, so a kill after a timeout gives 137.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

RunResult run_vorq_home(const TempDir& home, RunOptions options) {
    // emplace leaves a HOME already present in options.env unchanged.
    options.env.emplace("HOME", home.str());
    return run_program(vorq_binary(), options);
}

// A caller who sets or unsets HOME gets exactly that. Otherwise the run gets a fresh HOME with the
// loopback settings, removed after it.
RunResult run_vorq(const RunOptions& options) {
    if (options.env.count("HOME") != 0 ||
        std::find(options.unset.begin(), options.unset.end(), "HOME") != options.unset.end())
        return run_program(vorq_binary(), options);
    TempDir home;
    home.write(".vorq/vorq.toml", loopback_config_toml());
    return run_vorq_home(home, options);
}

}  // namespace vorq::test

namespace vorq::test {

// The same fork and exec as run_program, but the child stays running. Its pipes are read by pump,
// wait_for_output and finish.
RunningProgram::RunningProgram(const std::string& program, const RunOptions& options) {
    const ExecLine line(program, options);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (options.output_held) {
        // Filled without waiting, then back to waiting writes for the program.
        const int flags = ::fcntl(out_pipe[1], F_GETFL);
        ::fcntl(out_pipe[1], F_SETFL, flags | O_NONBLOCK);
        // Writes 4096-byte chunks until the non-blocking write fails because the pipe is full.
        // m_held counts the filler so pump can drop it. The flags are then restored, so the
        // child's writes block normally.
        const std::string filler(4096, '.');
        for (ssize_t w = 0; (w = ::write(out_pipe[1], filler.data(), filler.size())) > 0;)
            m_held += static_cast<std::size_t>(w);
        ::fcntl(out_pipe[1], F_SETFL, flags);
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        if (options.cwd && ::chdir(options.cwd->c_str()) != 0) ::_exit(126);
        apply_limits(options);
        ::execve(program.c_str(), line.argv(), line.envp());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    m_in = in_pipe[1];
    m_out = out_pipe[0];
    m_err = err_pipe[0];
    if (m_pid < 0) throw std::runtime_error("fork failed");
}

// An unfinished child is killed and reaped, so no zombie remains.
RunningProgram::~RunningProgram() {
    if (!m_reaped && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    for (int fd : {m_in, m_out, m_err})
        if (fd >= 0) ::close(fd);
}

// One poll of at most wait, and one read per ready pipe. Returns false once both output pipes are
// closed, true otherwise, timeout included.
bool RunningProgram::pump(std::chrono::milliseconds wait) {
    pollfd fds[2];
    int n = 0;
    if (m_out >= 0) fds[n++] = {m_out, POLLIN, 0};
    if (m_err >= 0) fds[n++] = {m_err, POLLIN, 0};
    if (n == 0) return false;
    if (::poll(fds, static_cast<nfds_t>(n), static_cast<int>(wait.count())) <= 0) return true;
    for (int i = 0; i < n; ++i) {
        if (fds[i].revents == 0) continue;
        char buffer[65536];
        const ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
        const bool is_out = fds[i].fd == m_out;
        if (r > 0) {
            std::size_t skip = 0;
            if (is_out) {
                // The first m_held stdout bytes are the filler and are dropped. For example, with
                // m_held 100 and a read of 300, 100 bytes are skipped and 200 appended.
                skip = std::min(m_held, static_cast<std::size_t>(r));
                m_held -= skip;
            }
            (is_out ? m_result.out : m_result.err).append(buffer + skip, static_cast<std::size_t>(r) - skip);
        } else if (r == 0 || errno != EINTR) {
            ::close(fds[i].fd);
            (is_out ? m_out : m_err) = -1;
        }
    }
    return m_out >= 0 || m_err >= 0;
}

bool RunningProgram::wait_for_output(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Loops until the text appears in stdout, both pipes close, or the limit passes. The final
    // check catches text read by the last pump.
    while (m_result.out.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !pump(left)) return m_result.out.find(text) != std::string::npos;
    }
    return true;
}

void RunningProgram::close_stdin() {
    // Safe to call twice: the descriptor is marked closed.
    if (m_in >= 0) ::close(m_in);
    m_in = -1;
}

// Pumps until EOF on both pipes or the deadline, killing the child on timeout. It then reaps the
// child and sets m_reaped, so the destructor does not kill it again.
RunResult RunningProgram::finish(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            m_result.timed_out = true;
            ::kill(m_pid, SIGKILL);
            break;
        }
        if (!pump(left)) break;
    }
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_reaped = true;
    m_result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_result;
}

// The arguments of a running process, NUL-separated. The result is empty when the process is gone.
std::string proc_cmdline(int pid) { return slurp("/proc/" + std::to_string(pid) + "/cmdline"); }

}  // namespace vorq::test


#include "child_process.hpp"

#include "config/config_text.hpp"
#include "file_descriptor.hpp"
#include "output.hpp"
#include "platform.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vorq {

namespace {

Error os_error(int code) { return Error(os_error_text(code)); }

// vorq's environment with the command's variables set, as "NAME=value" texts.
std::vector<std::string> child_environment(const ChildCommand& command) {
    std::vector<std::string> entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
    for (const auto& [name, value] : command.env) {
        const std::string prefix = name + "=";
        std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
        entries.push_back(prefix + value);
    }
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// posix_spawn attributes: an empty signal mask and default dispositions for `defaults`.
class SpawnAttributes {
public:
    explicit SpawnAttributes(const sigset_t& defaults) {
        ::posix_spawnattr_init(&m_attr);
        sigset_t empty;
        ::sigemptyset(&empty);
        ::posix_spawnattr_setsigmask(&m_attr, &empty);
        ::posix_spawnattr_setsigdefault(&m_attr, &defaults);
        ::posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&m_attr); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &m_attr; }

private:
    posix_spawnattr_t m_attr{};
};

// posix_spawn file actions: what the caller adds for descriptors 0, 1 and 2; spawn() then closes
// every descriptor above 2.
class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
};

// Starts the child: the one place vorq starts a program. The child gets descriptors 0, 1 and 2
// (vorq's own, or what `actions` put there) and nothing else: whatever else is open in vorq at
// that moment (sockets of node and service calls, which Asio and libcurl open without
// close-on-exec, files and pipes of other threads) is closed in the child after the actions ran,
// before the program starts. The pid, or the error number of the failed start.
Result<pid_t> spawn(const ChildCommand& command, FileActions& actions, const sigset_t& defaults) {
    if (const int rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1); rc != 0)
        return os_error(rc);
    std::vector<std::string> argv_texts;
    argv_texts.reserve(command.args.size() + 1);
    argv_texts.push_back(command.program);
    argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env_texts = child_environment(command);
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<char*> envp = pointers(env_texts);

    const SpawnAttributes attributes(defaults);
    pid_t pid = 0;
    const bool is_path = command.program.find('/') != std::string::npos;
    const int rc = is_path ? ::posix_spawn(&pid, command.program.c_str(), actions.get(), attributes.get(),
                                           argv.data(), envp.data())
                           : ::posix_spawnp(&pid, command.program.c_str(), actions.get(), attributes.get(),
                                            argv.data(), envp.data());
    if (rc != 0) return os_error(rc);
    return pid;
}

ExitStatus wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return {ExitStatus::Kind::signalled, SIGKILL};  // cannot happen for our own child
    }
    if (WIFSIGNALED(status)) return {ExitStatus::Kind::signalled, WTERMSIG(status)};
    return {ExitStatus::Kind::exited, WEXITSTATUS(status)};
}

// While alive, SIGINT and SIGQUIT are ignored by vorq; the old dispositions come back after.
class TerminalSignalsIgnored {
public:
    TerminalSignalsIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &m_old_int);
        ::sigaction(SIGQUIT, &ignore, &m_old_quit);
    }
    ~TerminalSignalsIgnored() {
        ::sigaction(SIGINT, &m_old_int, nullptr);
        ::sigaction(SIGQUIT, &m_old_quit, nullptr);
    }
    TerminalSignalsIgnored(const TerminalSignalsIgnored&) = delete;
    TerminalSignalsIgnored& operator=(const TerminalSignalsIgnored&) = delete;
    // Whether vorq itself was started with the signal ignored (then the child keeps ignoring it).
    [[nodiscard]] bool was_ignored(int signal) const {
        const struct sigaction& old = signal == SIGINT ? m_old_int : m_old_quit;
        return (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN;
    }

private:
    struct sigaction m_old_int {};
    struct sigaction m_old_quit {};
};

// vorq ignores SIGPIPE and SIGXFSZ for itself; children get the ordinary behaviour back.
sigset_t base_defaults() { return write_signals(); }

}  // namespace

bool ExitStatus::stopped_by_operator() const {
    return (kind == Kind::signalled && code == SIGINT) || (kind == Kind::exited && code == 128 + SIGINT);
}

std::string ExitStatus::describe() const {
    if (kind == Kind::exited) return fmt::format("exit status {}", code);
    const char* name = ::sigdescr_np(code);
    if (name == nullptr) return fmt::format("ended by signal {}", code);
    return fmt::format("ended by signal {} ({})", code, name);
}

Result<ExitStatus> run_child_on_terminal(const ChildCommand& command) {
    // The child owns the terminal (a remote shell, followed logs): background notices wait for it.
    const InteractiveScreenScope notices_held;
    const TerminalSignalsIgnored ignored;
    sigset_t defaults = base_defaults();
    if (!ignored.was_ignored(SIGINT)) ::sigaddset(&defaults, SIGINT);
    if (!ignored.was_ignored(SIGQUIT)) ::sigaddset(&defaults, SIGQUIT);
    FileActions actions;
    auto pid = spawn(command, actions, defaults);
    if (!pid) return std::move(pid).error();
    return wait_for(pid.value());
}

Status start_child_detached(const ChildCommand& command) {
    FileActions actions;
    auto pid = spawn(command, actions, base_defaults());
    if (!pid) return std::move(pid).error();
    // The child runs on by itself; a detached reaper keeps it from lingering as a zombie.
    std::thread([pid = pid.value()] { (void)wait_for(pid); }).detach();
    return {};
}

Result<CapturedRun> run_child_captured(const ChildCommand& command) {
    auto out_pipe = open_pipe(O_CLOEXEC);
    if (!out_pipe) return os_error(errno);
    auto err_pipe = open_pipe(O_CLOEXEC);
    if (!err_pipe) return os_error(errno);
    auto& [out_read, out_write] = *out_pipe;
    auto& [err_read, err_write] = *err_pipe;

    FileActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), STDERR_FILENO);
    auto pid = spawn(command, actions, base_defaults());
    if (!pid) return std::move(pid).error();
    out_write.reset();
    err_write.reset();

    CapturedRun run;
    FileDescriptor* sources[2] = {&out_read, &err_read};
    std::string* sinks[2] = {&run.out, &run.err};
    while (out_read.get() >= 0 || err_read.get() >= 0) {
        pollfd fds[2];
        int index[2];
        nfds_t n = 0;
        for (int i = 0; i < 2; ++i) {
            if (sources[i]->get() < 0) continue;
            fds[n] = {sources[i]->get(), POLLIN, 0};
            index[n++] = i;
        }
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;  // the pipes close when the child ends; reading stops here
        }
        for (nfds_t k = 0; k < n; ++k) {
            if (fds[k].revents == 0) continue;
            const int i = index[k];
            char buffer[16384];
            const ssize_t got = ::read(sources[i]->get(), buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                sources[i]->reset();
            }
        }
    }
    out_read.reset();
    err_read.reset();
    run.status = wait_for(pid.value());
    return run;
}

Status child_outcome(std::string_view name, const ExitStatus& status) {
    if (status.success() || status.stopped_by_operator()) return {};
    return Error(fmt::format("{} failed ({})", name, status.describe()));
}

std::optional<std::string> find_program_on_path(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        const auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
        candidate += '/';
        candidate += name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace vorq

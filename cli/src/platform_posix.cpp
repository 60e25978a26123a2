/*
 * Implements the POSIX side of platform.hpp: terminal checks through isatty, the process list by
 * scanning /proc, the executable path from the /proc/self/exe link, the dumpable flag through
 * prctl, and the write signals. write_signals builds the one set that ignore_write_signals walks,
 * so both always agree on which signals are ignored.
 */
#include "platform.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "file_read.hpp"

namespace vorq {

namespace {

// The kernel keeps a process name to 16 bytes; the cap only guards against a surprise.
constexpr std::size_t k_max_comm_bytes = 4096;

}  // namespace

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::vector<std::string> running_process_names() {
    std::vector<std::string> names;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Only entries whose name starts with a digit are process directories; "self", "." and the
        // like are skipped.
        if (*name < '0' || *name > '9') continue;
        auto comm = read_file_capped(std::string("/proc/") + name + "/comm", k_max_comm_bytes, OsErrorForm::plain,
                                     FileKind::any);
        // A process that ended between readdir and this read, or an unreadable or empty comm, is
        // left out rather than failing the whole list.
        if (!comm || comm->empty()) continue;
        std::string& line = *comm;
        // comm ends with a line feed, dropped so the name is the bare executable base name.
        if (line.back() == '\n') line.pop_back();
        names.push_back(std::move(line));
    }
    ::closedir(dir);
    return names;
}

Result<std::string> current_executable_path() {
    std::string buffer(4096, '\0');
    // readlink writes no terminating NUL; the resize to n keeps exactly the bytes it wrote.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return Error(std::strerror(errno));
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

void forbid_core_dumps() noexcept { (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

sigset_t write_signals() noexcept {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGPIPE);
    ::sigaddset(&set, SIGXFSZ);
    return set;
}

void ignore_write_signals() noexcept {
    const sigset_t set = write_signals();
    // Walks every signal number below NSIG, so adding a signal to write_signals is all it takes to
    // ignore it too.
    for (int signal = 1; signal < NSIG; ++signal)
        if (::sigismember(&set, signal) == 1) std::signal(signal, SIG_IGN);
}

}  // namespace vorq

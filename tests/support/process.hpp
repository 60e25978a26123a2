// Test support: run the built vorq (or any program) with arguments, environment, standard input
// and a temporary HOME; capture standard output, standard error and the exit code. Fake programs
// placed first on PATH record every call's arguments and environment.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorq::test {

struct RunResult {
    std::string out;
    std::string err;
    int code = -1;        // exit code, or 128 + signal
    bool timed_out = false;
};

// A temporary directory removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    // Writes `content` to `relative` (parents created); returns the full path.
    std::filesystem::path write(const std::string& relative, const std::string& content) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    std::filesystem::path m_path;
};

// Settings that point every host at loopback and switch the start-up update check off.
std::string loopback_config_toml();

// Fake programs in a directory of their own, to be put first on PATH (or to be the whole PATH: a
// fake finds the tools it needs by their absolute paths). Every call is recorded, also when calls
// run at the same time.
class FakeBin {
public:
    struct Call {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string cwd;  // the working directory it ran in
    };
    // What a fake answers: `out` on standard output, `err` on standard error, exit status `code`.
    struct Answer {
        int code = 0;
        std::string out;
        std::string err;
    };
    // A program `name` that prints `out` and exits with `code`. `script` replaces the body when
    // given (POSIX sh, run after the call is recorded).
    void add(const std::string& name, int code = 0, const std::string& out = "", const std::string& script = "");
    void add(const std::string& name, const Answer& answer);
    std::vector<Call> calls(const std::string& name) const;
    // The argument lists of every call of `name`, in order.
    std::vector<std::vector<std::string>> args(const std::string& name) const;
    std::string dir() const { return m_dir.str(); }

private:
    TempDir m_dir;
};

struct RunOptions {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;   // added to the clean base environment
    std::vector<std::string> unset;           // removed from it (for example HOME)
    std::optional<std::string> stdin_data;    // standard input; /dev/null when absent
    std::vector<std::string> path_prefix;     // directories put first on PATH
    std::optional<std::string> cwd;
    std::chrono::milliseconds timeout{30000};
    // RunningProgram only: standard output starts full, so the program's first write to it waits
    // until the test reads (the test looks at the running program in /proc meanwhile).
    bool output_held = false;
    // The program's file-size limit (RLIMIT_FSIZE) in bytes, as `ulimit -f` sets it, with SIGXFSZ
    // at its default action as a shell leaves it; no limit when absent.
    std::optional<std::uint64_t> file_size_limit;
};

// Runs `program` with a clean environment: PATH, LANG=C.UTF-8 and the sanitizer options only,
// plus `env`. HOME is not set unless given.
RunResult run_program(const std::string& program, const RunOptions& options);

// Runs the built vorq. With no HOME in `env` it gets a fresh temporary HOME holding
// loopback_config_toml() as ~/.vorq/vorq.toml, removed after the run.
RunResult run_vorq(const RunOptions& options);
// Same, with HOME set to `home` (a directory the test owns).
RunResult run_vorq_home(const TempDir& home, RunOptions options);

std::string vorq_binary();

// A program started like run_program (same clean environment), read while it runs: its standard
// input is a pipe that stays open until close_stdin(), its standard output and error are
// collected as they come. Killed when the object goes while it still runs.
class RunningProgram {
public:
    RunningProgram(const std::string& program, const RunOptions& options);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Reads until standard output holds `text`, the program closes its output, or `limit` has
    // passed; true when `text` was seen.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds limit);
    void close_stdin();
    // Standard output so far.
    const std::string& out() const { return m_result.out; }
    int pid() const { return m_pid; }
    // Reads to the end and reaps the program; killed first when it runs longer than `limit`.
    RunResult finish(std::chrono::milliseconds limit);

private:
    // One round of reading, waiting at most `wait`; false once both outputs are closed.
    bool pump(std::chrono::milliseconds wait);

    int m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::size_t m_held = 0;  // bytes that filled standard output before the start, not the program's
    RunResult m_result;
    bool m_reaped = false;
};

// The argument bytes of running process `pid` as /proc (and so ps) shows them: read by the kernel
// from the process's memory, each word followed by a NUL.
std::string proc_cmdline(int pid);

}  // namespace vorq::test

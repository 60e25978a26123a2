// Running external programs: every program vorq starts is started here, always from an argument
// list, never through a shell. A child either shares the operator's terminal and is waited for,
// runs with empty standard input while its standard output and error are captured, or shares the
// terminal and runs on by itself. Extra environment variables are added to (or replace entries
// of) vorq's own environment. A child gets descriptors 0, 1 and 2 and no other: every descriptor
// above 2 that vorq holds at that moment (the sockets of calls open on other threads, which are
// not close-on-exec) is closed in the child before the program starts. Starting fails with the
// operating system's reason; how the child ended is reported as an ExitStatus, which the caller
// judges (child_outcome helps).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorq/error.hpp"

namespace vorq {

// A program to run. A `program` holding "/" is a path; any other name is searched on PATH.
struct ChildCommand {
    std::string program;
    std::vector<std::string> args;
    // Set in the child's environment in this order; a later entry for the same name wins.
    std::vector<std::pair<std::string, std::string>> env;

    ChildCommand& arg(std::string value) {
        args.push_back(std::move(value));
        return *this;
    }
    ChildCommand& set_env(std::string name, std::string value) {
        env.emplace_back(std::move(name), std::move(value));
        return *this;
    }
};

// How a child ended: its exit status, or the signal that ended it.
struct ExitStatus {
    enum class Kind { exited, signalled };
    Kind kind = Kind::exited;
    int code = 0;  // exit status for `exited`, signal number for `signalled`

    [[nodiscard]] bool success() const { return kind == Kind::exited && code == 0; }
    // The operator stopped it from the terminal: ended by SIGINT, or exit status 130 (128 + SIGINT).
    [[nodiscard]] bool stopped_by_operator() const;
    // "exit status 3" or "ended by signal 9 (Killed)".
    [[nodiscard]] std::string describe() const;
};

struct CapturedRun {
    ExitStatus status;
    std::string out;  // raw bytes of standard output
    std::string err;  // raw bytes of standard error
};

// Runs the child on the operator's terminal (standard input, output and error inherited) and
// waits for it. While it runs, vorq ignores SIGINT and SIGQUIT, so Ctrl+C reaches the child alone
// and vorq can report how it ended; the child starts with default signal dispositions.
// Error: "{reason} (os error {n})" when the program cannot be started.
Result<ExitStatus> run_child_on_terminal(const ChildCommand& command);

// Runs the child with standard input from /dev/null and its standard output and error captured,
// and waits for it. Error: as run_child_on_terminal, or a failure to set up the pipes.
Result<CapturedRun> run_child_captured(const ChildCommand& command);

// Starts the child on the operator's terminal (standard input, output and error inherited) with
// default signal dispositions for SIGPIPE and SIGXFSZ, and does not wait for it: it runs on by
// itself, and a detached thread reaps it when it ends. Error: as run_child_on_terminal.
Status start_child_detached(const ChildCommand& command);

// Success for a child that succeeded or was stopped by the operator; otherwise the error
// "{name} failed ({describe()})", for example "vorq-miner failed (exit status 3)".
Status child_outcome(std::string_view name, const ExitStatus& status);

// The first executable regular file named `name` in the directories of PATH (an empty entry is
// the current directory), like `which`. Nothing when there is none, PATH is unset, or `name`
// holds "/" or is empty.
std::optional<std::string> find_program_on_path(std::string_view name);

}  // namespace vorq

// The child-process runner: captured output and status, the environment handed over, start
// failures, signal dispositions of the child and of vorq while it waits, the descriptors the child
// gets, and the PATH search.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>

#include "child_process.hpp"
#include "file_descriptor.hpp"
#include "platform.hpp"
#include "process.hpp"

namespace vorq {
namespace {

// A child that cannot start is recorded as a non-fatal failure and gives an empty `CapturedRun`.
// The test then continues and reports its own mismatches.
CapturedRun captured(const ChildCommand& command) {
    auto run = run_child_captured(command);
    if (!run) {
        ADD_FAILURE() << run.error().message();
        return {};
    }
    return std::move(run).value();
}

// `sh -c` runs the script through the shell. Only tests that need shell syntax use this; plain
// arguments go in a `ChildCommand` directly.
ChildCommand shell(std::string script) { return ChildCommand{"/bin/sh", {"-c", std::move(script)}, {}}; }

// The set of ignored signals of a process, from the SigIgn line of /proc/<pid>/status.
std::uint64_t ignored_mask(const std::string& status_text) {
    // Finds the "SigIgn:" line and reads the hexadecimal word after the seven characters of that
    // label. A text without the line gives an empty mask. For example, "SigIgn: 0000000000001000"
    // gives 0x1000.
    const auto at = status_text.find("SigIgn:");
    if (at == std::string::npos) return 0;
    std::istringstream in(status_text.substr(at + 7));
    std::uint64_t mask = 0;
    in >> std::hex >> mask;
    return mask;
}
// Signal n is bit n-1 of the mask. SIGINT (2) is bit 1, and SIGPIPE (13) is bit 12, as in 0x1000.
bool has_signal(std::uint64_t mask, int signal) { return (mask >> (signal - 1)) & 1u; }

// Restores one signal's disposition at the end of a test.
class SavedSignal {
public:
    // Reads the disposition on construction and puts it back on destruction, so a failing
    // assertion cannot leave the test process with changed signals.
    explicit SavedSignal(int signal) : m_signal(signal) { ::sigaction(signal, nullptr, &m_old); }
    ~SavedSignal() { ::sigaction(m_signal, &m_old, nullptr); }
    SavedSignal(const SavedSignal&) = delete;
    SavedSignal& operator=(const SavedSignal&) = delete;

private:
    int m_signal;
    struct sigaction m_old {};
};

// `cat` ends at once only because the child's input is empty; an inherited terminal would block
// it. Standard output and standard error are kept apart, and exit 3 is reported as a failure.
TEST(ChildProcess, CapturesOutputErrorAndExitStatusWithEmptyInput) {
    const auto run = captured(shell("cat; printf 'out\\n'; printf err >&2; exit 3"));
    EXPECT_EQ(run.out, "out\n");
    EXPECT_EQ(run.err, "err");
    EXPECT_EQ(run.status.kind, ExitStatus::Kind::exited);
    EXPECT_EQ(run.status.code, 3);
    EXPECT_FALSE(run.status.success());
}

// 300000 and 200000 bytes are far more than a pipe holds. The child finishes only if the runner
// reads both streams while the child writes; a runner that drained one stream before the other
// would hang here.
TEST(ChildProcess, LargeOutputOnBothStreamsDoesNotBlock) {
    const auto run = captured(shell("head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2"));
    EXPECT_EQ(run.out.size(), 300000u);
    EXPECT_EQ(run.err.size(), 200000u);
    EXPECT_TRUE(run.status.success());
}

// When a name is set twice, the last value wins and appears only once. A value containing '=' and
// a space arrives whole. The variables of the test process are removed before the checks, so a
// failed check leaves nothing behind.
TEST(ChildProcess, EnvironmentIsInheritedWithVariablesAddedAndReplaced) {
    ::setenv("VORQ_CHILD_TEST_KEEP", "kept", 1);
    ::setenv("VORQ_CHILD_TEST_SET", "old", 1);
    ChildCommand command = shell("env");
    command.set_env("VORQ_CHILD_TEST_SET", "first").set_env("VORQ_CHILD_TEST_NEW", "a=b c").set_env("VORQ_CHILD_TEST_SET", "last");
    const auto run = captured(command);
    ::unsetenv("VORQ_CHILD_TEST_KEEP");
    ::unsetenv("VORQ_CHILD_TEST_SET");
    EXPECT_NE(run.out.find("\nVORQ_CHILD_TEST_KEEP=kept\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nVORQ_CHILD_TEST_NEW=a=b c\n"), std::string::npos);
    EXPECT_NE(run.out.find("\nVORQ_CHILD_TEST_SET=last\n"), std::string::npos);
    // The second search starts just after the first match, so any hit there would mean the
    // variable was listed twice.
    EXPECT_EQ(run.out.find("VORQ_CHILD_TEST_SET=", run.out.find("VORQ_CHILD_TEST_SET=") + 1), std::string::npos);
}

// `printf` is found on PATH and gets each argument as a separate word. The shell syntax "$(x)" and
// ";" and the option-like "-n" all print literally, with the format reused for each argument.
TEST(ChildProcess, ArgumentsArePassedWithoutAShell) {
    const auto run = captured(ChildCommand{"printf", {"[%s]", "a b", "$(x)", "-n", ";"}, {}});
    EXPECT_EQ(run.out, "[a b][$(x)][-n][;]");
}

// A missing absolute path and a name not on PATH both fail with the system's "no such file" reason
// (error 2). A file without execute permission fails with error 13. Both runners report the same
// message.
TEST(ChildProcess, StartFailuresCarryTheSystemReason) {
    const test::TempDir dir;
    const auto plain = dir.write("plain", "not a program");
    struct Case {
        std::string program;
        std::string message;
    };
    const Case cases[] = {
        {"/nonexistent/vorq-child", "No such file or directory (os error 2)"},
        {"vorq-no-such-program-on-path", "No such file or directory (os error 2)"},
        {plain.string(), "Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        auto captured_run = run_child_captured(ChildCommand{c.program, {}, {}});
        ASSERT_FALSE(captured_run.ok()) << c.program;
        EXPECT_EQ(captured_run.error().message(), c.message);
        auto terminal_run = run_child_on_terminal(ChildCommand{c.program, {}, {}});
        ASSERT_FALSE(terminal_run.ok());
        EXPECT_EQ(terminal_run.error().message(), c.message);
    }
}

// Exit 130 and SIGINT count as a stop by the operator and give success. Any other non-zero exit or
// signal becomes "prog failed" with the status in words, including the signal's name.
TEST(ChildProcess, ExitStatusJudgement) {
    using Kind = ExitStatus::Kind;
    struct Case {
        ExitStatus status;
        bool operator_stop;
        std::string outcome;  // empty for success
    };
    const Case cases[] = {
        {{Kind::exited, 0}, false, ""},
        {{Kind::exited, 130}, true, ""},
        {{Kind::signalled, SIGINT}, true, ""},
        {{Kind::exited, 1}, false, "prog failed (exit status 1)"},
        {{Kind::exited, 2}, false, "prog failed (exit status 2)"},
        {{Kind::signalled, SIGTERM}, false, "prog failed (ended by signal 15 (Terminated))"},
        {{Kind::signalled, SIGKILL}, false, "prog failed (ended by signal 9 (Killed))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status.stopped_by_operator(), c.operator_stop) << c.status.describe();
        const Status outcome = child_outcome("prog", c.status);
        EXPECT_EQ(outcome.ok(), c.outcome.empty()) << c.status.describe();
        if (!outcome.ok()) {
            EXPECT_EQ(outcome.error().message(), c.outcome);
        }
    }
}

// The shell sends TERM to itself, so the status is `signalled`, with the signal number (15) as its
// code.
TEST(ChildProcess, SignalEndIsReported) {
    const auto run = captured(shell("kill -TERM $$"));
    EXPECT_EQ(run.status.kind, ExitStatus::Kind::signalled);
    EXPECT_EQ(run.status.code, SIGTERM);
}

// The test process ignores SIGPIPE and SIGXFSZ, as vorq does. The child must start with both set
// back to default, and with SIGINT and SIGQUIT at default too. The child reads its parent's status
// while it runs, which shows vorq ignoring SIGINT and SIGQUIT during the wait. Afterwards SIGINT
// is back to default.
TEST(ChildProcess, TerminalChildGetsDefaultSignalsWhileVorqIgnoresCtrlC) {
    const SavedSignal saved_pipe(SIGPIPE);
    const SavedSignal saved_size(SIGXFSZ);
    const SavedSignal saved_int(SIGINT);
    ignore_write_signals();  // as vorq itself runs
    std::signal(SIGINT, SIG_DFL);
    const test::TempDir dir;
    const std::string child_status = (dir.path() / "child").string();
    const std::string parent_status = (dir.path() / "parent").string();
    // The child records its own ignored signals and those of its parent (the test process).
    auto status = run_child_on_terminal(shell("cat /proc/$$/status > '" + child_status + "'; cat /proc/" +
                                              std::to_string(::getpid()) + "/status > '" + parent_status + "'"));
    ASSERT_TRUE(status.ok()) << status.error().message();
    EXPECT_TRUE(status->success());

    const std::uint64_t child = ignored_mask(dir.read("child"));
    EXPECT_FALSE(has_signal(child, SIGINT));
    EXPECT_FALSE(has_signal(child, SIGQUIT));
    EXPECT_FALSE(has_signal(child, SIGPIPE));
    EXPECT_FALSE(has_signal(child, SIGXFSZ));
    const std::uint64_t parent = ignored_mask(dir.read("parent"));
    EXPECT_TRUE(has_signal(parent, SIGPIPE));
    EXPECT_TRUE(has_signal(parent, SIGXFSZ));

    // A captured child too.
    const std::uint64_t captured_child = ignored_mask(captured(shell("cat /proc/$$/status")).out);
    EXPECT_FALSE(has_signal(captured_child, SIGPIPE));
    EXPECT_FALSE(has_signal(captured_child, SIGXFSZ));
    // These checks use the parent mask recorded during the terminal run. That is the only time
    // vorq ignores Ctrl-C and Ctrl-\.
    EXPECT_TRUE(has_signal(parent, SIGINT));
    EXPECT_TRUE(has_signal(parent, SIGQUIT));

    struct sigaction after {};
    ::sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);  // restored once the child ended
}

// A SIGINT already ignored before the start stays ignored in the child. Afterwards it is put back
// to SIG_IGN, the disposition it had before, not to the default.
TEST(ChildProcess, SignalIgnoredBeforehandStaysIgnoredInTheChild) {
    const SavedSignal saved_int(SIGINT);
    std::signal(SIGINT, SIG_IGN);
    const test::TempDir dir;
    const std::string child_status = (dir.path() / "child").string();
    auto status = run_child_on_terminal(shell("cat /proc/$$/status > '" + child_status + "'"));
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(has_signal(ignored_mask(dir.read("child")), SIGINT));
    struct sigaction after {};
    ::sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

// Descriptors vorq holds without close-on-exec (as Asio and libcurl open their sockets) reach no
// child, however high their numbers: it has 0, 1 and 2 only, on the terminal or captured.
TEST(ChildProcess, ChildGetsOnlyStandardDescriptors) {
    // Neither `open` without O_CLOEXEC nor F_DUPFD sets close-on-exec. Both descriptors would
    // reach the child unless the runner closes them.
    const FileDescriptor low(::open("/dev/null", O_RDONLY));
    ASSERT_GE(low.get(), 3);
    const FileDescriptor high(::fcntl(low.get(), F_DUPFD, 1000));
    ASSERT_GE(high.get(), 1000);
    const test::TempDir dir;
    // The shell lists its own descriptors; the `:` after keeps it from becoming `ls` itself.
    const std::string list = "/usr/bin/ls /proc/$$/fd; :";
    EXPECT_EQ(captured(shell(list)).out, "0\n1\n2\n");
    // `exec >` sends the shell's own output into a file, so the listing of a child run on the
    // terminal can be read back. Descriptor 1 is then that file, and the list should still be
    // exactly 0, 1 and 2.
    auto status = run_child_on_terminal(shell("exec > '" + dir.str() + "/listed'; " + list));
    ASSERT_TRUE(status.ok()) << status.error().message();
    EXPECT_EQ(dir.read("listed"), "0\n1\n2\n");
}

// The folders come in PATH order: the folder `bin3/tool` and the non-executable `bin/tool` are
// both skipped, and `bin2/tool` is returned. A name containing a slash or an empty name finds
// nothing. With PATH unset nothing is found at all, even "sh". PATH is restored at the end.
TEST(ChildProcess, FindProgramOnPath) {
    const test::TempDir dir;
    const auto plain = dir.write("bin/tool", "x");  // not executable
    const auto exec = dir.write("bin2/tool", "#!/bin/sh\n");
    std::filesystem::permissions(exec, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir.path() / "bin3/tool");  // a folder, not a program

    const char* old = std::getenv("PATH");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("PATH", (dir.str() + "/bin3:" + dir.str() + "/bin:" + dir.str() + "/bin2:/usr/bin").c_str(), 1);
    EXPECT_EQ(find_program_on_path("tool"), exec.string());
    EXPECT_EQ(find_program_on_path("sh"), "/usr/bin/sh");
    EXPECT_FALSE(find_program_on_path("vorq-no-such-program").has_value());
    EXPECT_FALSE(find_program_on_path("bin2/tool").has_value());
    EXPECT_FALSE(find_program_on_path("").has_value());
    ::unsetenv("PATH");
    EXPECT_FALSE(find_program_on_path("sh").has_value());
    ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace vorq

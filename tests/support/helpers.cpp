/*
 * Helpers for test programs. python_lines runs /usr/bin/python3 through run_program and splits its
 * standard output into lines, giving values to compare with. The rest turn bytes into hex, list
 * and inspect filesystem entries, set an environment variable for a scope, and build the exact
 * report texts a test compares with the program's output. Failures in python_lines and mode_of are
 * recorded with EXPECT, and the function still returns.
 */
#include "helpers.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "process.hpp"
#include "vorq/hex.hpp"

namespace vorq::test {

std::vector<std::string> python_lines(const std::string& script, const std::string& input) {
    RunOptions options;
    options.args = {"-c", script};
    options.stdin_data = input;
    const auto run = run_program("/usr/bin/python3", options);
    // EXPECT rather than ASSERT, so the test goes on with whatever lines were printed, possibly
    // none.
    EXPECT_EQ(run.code, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream stream(run.out);
    // getline drops each LF. A last line without an LF is kept, and a final LF adds no empty line.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

std::string hex_of(std::string_view text) {
    return hex_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // directory_iterator gives no set order, so sorting makes comparisons repeatable. A missing
    // folder throws filesystem_error.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    return st.st_mode & 07777;
}

// Overwrites any current value. The destructor unsets the variable, so a value it had before the
// guard does not come back.
EnvGuard::EnvGuard(const std::string& name, const std::string& value) : m_name(name) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

EnvGuard::~EnvGuard() { ::unsetenv(m_name.c_str()); }

std::string header(std::string_view title) {
    std::string rule;
    // One rule character per byte of the title, since size() counts bytes. A title with multi-byte
    // characters therefore gets a longer rule.
    for (std::size_t i = 0; i < title.size(); ++i) rule += "\u2500";
    return "\n  " + std::string(title) + "\n  " + rule + "\n";
}
std::string ok(std::string_view m) { return "  \u2713 " + std::string(m) + "\n"; }
std::string warn(std::string_view m) { return "  \u26a0 " + std::string(m) + "\n"; }
std::string err(std::string_view m) { return "  \u2717 " + std::string(m) + "\n"; }
std::string error_report(std::string_view message, std::string_view cause) {
    return "Error: " + std::string(message) + "\n\nCaused by:\n    " + std::string(cause) + "\n";
}
std::string error_report_chain(std::string_view message, const std::vector<std::string>& causes) {
    // A single cause uses the unnumbered form of error_report.
    if (causes.size() == 1) return error_report(message, causes.front());
    std::string report = "Error: " + std::string(message) + "\n\nCaused by:\n";
    for (std::size_t i = 0; i < causes.size(); ++i) report += "    " + std::to_string(i) + ": " + causes[i] + "\n";
    return report;
}
testing::AssertionResult is_refused_request_report(const std::string& err, std::string_view message,
                                                   std::string_view sending, unsigned port) {
    // The expected prefix ends with the second cause cut after "after ". pop_back removes the LF
    // that error_report_chain appended, so the prefix ends mid-line where the milliseconds start.
    std::string start = error_report_chain(
        message, {std::string(sending), "Failed to connect to 127.0.0.1 port " + std::to_string(port) + " after "});
    start.pop_back();
    const std::string end = " ms: Couldn't connect to server\n";
    // The first LF at or after the prefix must be the last byte. For example, "12 ms: Couldn't
    // connect to server\n" fits, while a further line after it does not.
    const bool one_more_line = err.size() > start.size() && err.find('\n', start.size()) == err.size() - 1;
    if (err.starts_with(start) && err.ends_with(end) && one_more_line) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "expected " << start << "…" << end << "got " << err;
}
std::string info(std::string_view m) { return "  \u25c9 " + std::string(m) + "\n"; }
std::string kv(std::string_view label, std::string_view value) {
    std::string padded(label);
    // Labels shorter than 16 bytes are padded to 16; longer ones are kept whole.
    if (padded.size() < 16) padded.resize(16, ' ');
    return "  " + padded + " " + std::string(value) + "\n";
}

}  // namespace vorq::test

// Small helpers shared by several test programs: Debian's Python as an independent oracle, hex of
// a text's bytes, a folder's names and an entry's mode, a scoped environment variable, and the
// plain (colourless) report lines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorq::test {

// Runs `script` with /usr/bin/python3, feeding `input`; gives its output lines. A non-zero exit
// is a test failure (reported, not thrown).
std::vector<std::string> python_lines(const std::string& script, const std::string& input);

// Lower-case hex of the bytes of `text`.
std::string hex_of(std::string_view text);

// The names of the entries of `folder`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// The permission bits (07777) of the entry at `path` itself, links not followed; a missing entry
// is a test failure.
unsigned mode_of(const std::filesystem::path& path);

// Sets an environment variable of this process for its lifetime, then unsets it.
class EnvGuard {
public:
    EnvGuard(const std::string& name, const std::string& value);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::string m_name;
};

// Plain report lines, as the output helpers write them without colour.
std::string header(std::string_view title);
std::string ok(std::string_view m);
std::string warn(std::string_view m);
std::string err(std::string_view m);
std::string info(std::string_view m);
std::string kv(std::string_view label, std::string_view value);
// The standard error report of a failed one-shot command with one cause.
std::string error_report(std::string_view message, std::string_view cause);
// The same with a chain of causes, numbered from 0 when there are several.
std::string error_report_chain(std::string_view message, const std::vector<std::string>& causes);
// Whether `err` is the report of the failed command `message` whose request found nothing
// listening on loopback `port`: the client's message `sending` ("error sending request for url
// (...)"), then the transport's reason, whose count of milliseconds varies.
testing::AssertionResult is_refused_request_report(const std::string& err, std::string_view message,
                                                   std::string_view sending, unsigned port);

}  // namespace vorq::test

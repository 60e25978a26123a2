// Small helpers shared by several test programs: Debian's Python as an independent oracle, hex of
// a text's bytes, a folder's names and an entry's mode, a scoped environment variable, and the
// plain (colourless) report lines.
#pragma once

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

}  // namespace vorq::test

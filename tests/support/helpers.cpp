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
    EXPECT_EQ(run.code, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream stream(run.out);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

std::string hex_of(std::string_view text) {
    return hex_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

EnvGuard::EnvGuard(const std::string& name, const std::string& value) : m_name(name) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

EnvGuard::~EnvGuard() { ::unsetenv(m_name.c_str()); }

std::string header(std::string_view title) {
    std::string rule;
    for (std::size_t i = 0; i < title.size(); ++i) rule += "\u2500";
    return "\n  " + std::string(title) + "\n  " + rule + "\n";
}
std::string ok(std::string_view m) { return "  \u2713 " + std::string(m) + "\n"; }
std::string warn(std::string_view m) { return "  \u26a0 " + std::string(m) + "\n"; }
std::string err(std::string_view m) { return "  \u2717 " + std::string(m) + "\n"; }
std::string error_report(std::string_view message, std::string_view cause) {
    return "Error: " + std::string(message) + "\n\nCaused by:\n    " + std::string(cause) + "\n";
}
std::string info(std::string_view m) { return "  \u25c9 " + std::string(m) + "\n"; }
std::string kv(std::string_view label, std::string_view value) {
    std::string padded(label);
    if (padded.size() < 16) padded.resize(16, ' ');
    return "  " + padded + " " + std::string(value) + "\n";
}

}  // namespace vorq::test

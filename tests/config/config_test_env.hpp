// Test helpers of the settings tests: environment variables set for one scope and restored after
// it, and a temporary HOME.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "process.hpp"

namespace vorq::test {

// Sets (or, with nullopt, unsets) one environment variable and restores the old state.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : m_name(std::move(name)) {
        if (const char* old = std::getenv(m_name.c_str())) m_old = old;
        if (value)
            ::setenv(m_name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A fixture with HOME pointing at a fresh temporary directory, and colour off for captured output.
class TempHomeTest : public ::testing::Test {
protected:
    TempDir home;
    ScopedEnv home_env{"HOME", home.str()};
    ScopedEnv no_colour{"NO_COLOR", "1"};

    std::string config_file() const { return home.str() + "/.vorq/vorq.toml"; }
    bool config_exists() const { return home.exists(".vorq/vorq.toml"); }
    std::string config_text() const { return home.read(".vorq/vorq.toml"); }
    void write_config(const std::string& text) const { home.write(".vorq/vorq.toml", text); }
};

}  // namespace vorq::test

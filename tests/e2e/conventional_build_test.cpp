// The conventional build: a plain configure, in the build types users pick, never turns compiler
// warnings into errors (a newer compiler's new warning must not stop a user's build); only the
// project's own scripts ask for that.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "process.hpp"

namespace vorq::test {
namespace {

std::string configure_commands(const TempDir& build, const std::vector<std::string>& extra) {
    RunOptions options;
    options.args = {"-S", VORQ_SOURCE_DIR, "-B", build.str(), "-DCMAKE_BUILD_TYPE=Release"};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.timeout = std::chrono::minutes(2);
    const RunResult r = run_program(VORQ_CMAKE_COMMAND, options);
    EXPECT_EQ(r.code, 0) << r.err;
    std::ifstream in(build.path() / "compile_commands.json");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ConventionalBuild, PlainConfigureKeepsWarningsAsWarnings) {
    TempDir plain;
    const std::string commands = configure_commands(plain, {});
    ASSERT_NE(commands.find("-Wall"), std::string::npos);
    EXPECT_EQ(commands.find("-Werror"), std::string::npos);

    TempDir strict;
    EXPECT_NE(configure_commands(strict, {"-DVORQ_WERROR=ON"}).find("-Werror"), std::string::npos);
}

}  // namespace
}  // namespace vorq::test

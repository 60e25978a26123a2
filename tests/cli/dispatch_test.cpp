#include <gtest/gtest.h>

#include <cstdlib>

#include "dispatch.hpp"
#include "fake_http.hpp"
#include "ops/self_update.hpp"
#include "process.hpp"
#include "runtime.hpp"

namespace vorq {
namespace {

TEST(Dispatch, NoCommandIsAnErrorAfterLoadingTheSettings) {
    test::TempDir dir;
    Cli cli;
    cli.config = dir.write("v.toml", "[cli]\nauto_update_check = false\n").string();
    const Status result = dispatch(cli);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "no command selected");
    EXPECT_TRUE(result.error().causes().empty());

    // A file that cannot be loaded wins over the missing command.
    cli.config = dir.write("bad.toml", "= nonsense").string();
    const Status broken = dispatch(cli);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().message(), "Invalid config: " + *cli.config);
}

// Each run is a process of its own (a death test's child), ended with _Exit as the program ends,
// so a started check is abandoned, never waited for. The endpoint is a closed loopback port.
TEST(DispatchDeathTest, TheStartUpCheckRunsBesideACommandOnlyWhenTheSettingsAskForIt) {
    const test::ClosedLoopbackPort closed;
    test::TempDir dir;
    const std::string off = dir.write("off.toml", "[cli]\nauto_update_check = false\n").string();
    const std::string on = dir.write("on.toml", "[cli]\n").string();  // on by default
    auto started_by = [&](const std::string& settings) {
        replace_update_endpoint({"https://127.0.0.1:" + std::to_string(closed.port()) + "/api/downloads", ""});
        Cli cli;
        cli.command = Commands{cmd::Version{}};
        cli.config = settings;
        const bool ok = dispatch(cli).ok();
        std::_Exit(ok && detached_tasks_started() ? 3 : 4);
    };
    EXPECT_EXIT(started_by(off), ::testing::ExitedWithCode(4), "");
    EXPECT_EXIT(started_by(on), ::testing::ExitedWithCode(3), "");
}

TEST(DispatchDeathTest, MenuReachingTheDispatcherIsAFatalStop) {
    test::TempDir dir;
    Cli cli;
    cli.config = dir.write("v.toml", "[cli]\nauto_update_check = false\n").string();
    cli.command = Commands{cmd::Menu{}};
    EXPECT_EXIT((void)dispatch(cli), ::testing::ExitedWithCode(101), "interactive menu is resolved before dispatch");
}

}  // namespace
}  // namespace vorq

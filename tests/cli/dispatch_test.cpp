#include <gtest/gtest.h>

#include "dispatch.hpp"
#include "process.hpp"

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

TEST(DispatchDeathTest, MenuReachingTheDispatcherIsAFatalStop) {
    test::TempDir dir;
    Cli cli;
    cli.config = dir.write("v.toml", "[cli]\nauto_update_check = false\n").string();
    cli.command = Commands{cmd::Menu{}};
    EXPECT_EXIT((void)dispatch(cli), ::testing::ExitedWithCode(101), "interactive menu is resolved before dispatch");
}

}  // namespace
}  // namespace vorq

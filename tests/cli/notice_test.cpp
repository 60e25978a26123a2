// Background notices beside the terminal's interactive owners: written at once while nothing owns
// the terminal, held while a prompt or view does, and written in order when the last one ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "output.hpp"

namespace vorq {
namespace {

TEST(Notice, WrittenAtOnceWhileNothingOwnsTheTerminal) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(interactive_screen_active());
    print_background_notice("notice\n");
    write_stdout("command line\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "notice\ncommand line\n");
}

TEST(Notice, HeldUntilTheLastScreenEndsThenWrittenInOrderOnce) {
    testing::internal::CaptureStdout();
    {
        const InteractiveScreenScope menu;
        write_stdout("menu frame\n");
        // Notices come from the check's own thread.
        std::thread([] {
            print_background_notice("first\n");
            print_background_notice("second\n");
            print_background_notice("first\n");
        }).join();
        {
            const InteractiveScreenScope prompt;
            write_stdout("prompt\n");
        }
        EXPECT_TRUE(interactive_screen_active());
        write_stdout("menu again\n");
    }
    EXPECT_FALSE(interactive_screen_active());
    write_stdout("command output\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "menu frame\nprompt\nmenu again\nfirst\nsecond\ncommand output\n");
}

TEST(Notice, AtMostAFewAreHeld) {
    testing::internal::CaptureStdout();
    {
        const InteractiveScreenScope view;
        for (std::size_t i = 0; i < k_max_held_notices + 3; ++i) print_background_notice(std::to_string(i) + "\n");
    }
    std::string expected;
    for (std::size_t i = 0; i < k_max_held_notices; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST(NoticeDeathTest, AHeldNoticeThatCannotBeWrittenIsDropped) {
    EXPECT_EXIT(
        {
            {
                const InteractiveScreenScope view;
                print_background_notice("notice\n");
                ::close(STDOUT_FILENO);
            }
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace vorq

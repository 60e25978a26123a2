#include <gtest/gtest.h>

#include "output.hpp"

namespace vorq {
namespace {

TEST(Output, StatusLineBytes) {
    EXPECT_EQ(format_status_line("\u2713", k_bold_green, "done", true), "  \x1b[1;32m\u2713\x1b[0m done\n");
    EXPECT_EQ(format_status_line("\u2713", k_bold_green, "done", false), "  \u2713 done\n");
}

}  // namespace
}  // namespace vorq

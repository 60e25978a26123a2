/*
 * Checks how an error and its causes are laid out as report text, how context stacks a new message
 * over an old error, and how run_guarded turns exceptions that escape a callable into internal
 * errors. The report begins with "Error: " and the message; any causes follow a blank line and a
 * "Caused by:" heading.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "entry.hpp"

#include "vorq/error.hpp"

namespace vorq {
namespace {

TEST(ErrorReport, LayoutByNumberOfCauses) {
    EXPECT_EQ(Error("boom").report(), "Error: boom\n");
    // A single cause is indented four spaces with no number; numbers appear only from two causes
    // on.
    EXPECT_EQ(Error("outer", {"inner"}).report(), "Error: outer\n\nCaused by:\n    inner\n");
    EXPECT_EQ(Error("outer", {"a", "b"}).report(), "Error: outer\n\nCaused by:\n    0: a\n    1: b\n");
    EXPECT_EQ(Error("outer", {"a", "b", "c"}).report(),
              "Error: outer\n\nCaused by:\n    0: a\n    1: b\n    2: c\n");
}

TEST(ErrorReport, MultiLineCausesLineUp) {
    EXPECT_EQ(Error("o", {"l1\nl2"}).report(), "Error: o\n\nCaused by:\n    l1\n    l2\n");
    // With numbers, the following lines of a cause are indented seven spaces, so they sit under
    // the text after "0: " and not under the number.
    EXPECT_EQ(Error("o", {"l1\nl2", "x"}).report(), "Error: o\n\nCaused by:\n    0: l1\n       l2\n    1: x\n");
}

// Eleven causes are needed so that a two-digit number appears: "0" and "10" both end in the same
// column, five characters from the line start.
TEST(ErrorReport, PositionsAreRightAlignedInFiveColumns) {
    std::vector<std::string> causes(11, "c");
    const std::string report = Error("o", causes).report();
    EXPECT_NE(report.find("\n    0: c\n"), std::string::npos);
    EXPECT_NE(report.find("\n   10: c\n"), std::string::npos);
}

// The old message becomes the first cause, and its own causes follow it in their order.
TEST(ErrorReport, ContextPutsTheOldErrorFirstAmongTheCauses) {
    const Error inner = Error("middle", {"root cause"});
    const Error outer = inner.context("outer");
    EXPECT_EQ(outer.message(), "outer");
    EXPECT_EQ(outer.causes(), (std::vector<std::string>{"middle", "root cause"}));
}

}  // namespace
}  // namespace vorq

namespace vorq {
namespace {

TEST(RunGuarded, EscapingExceptionsBecomeInternalErrors) {
    EXPECT_TRUE(run_guarded([]() -> Status { return {}; }));
    EXPECT_EQ(run_guarded([]() -> Status { return Error("plain"); }).error(), Error("plain"));
    // Each escaping exception maps to one message: bad_alloc gives "out of memory", other standard
    // exceptions give their what() text, and anything else gives "unknown exception".
    EXPECT_EQ(run_guarded([]() -> Status { throw std::bad_alloc(); }).error(), Error("internal error: out of memory"));
    EXPECT_EQ(run_guarded([]() -> Status { throw std::runtime_error("boom"); }).error(),
              Error("internal error: boom"));
    EXPECT_EQ(run_guarded([]() -> Status { throw 42; }).error(), Error("internal error: unknown exception"));
}

}  // namespace
}  // namespace vorq

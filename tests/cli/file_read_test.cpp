// Whole-file reads with a cap: the exact limit, the error forms, and streams that are not files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>

#include "file_read.hpp"
#include "process.hpp"

namespace vorq {
namespace {

TEST(FileRead, ReadsUpToTheCapAndRefusesOneByteMore) {
    test::TempDir dir;
    const std::string at_cap = dir.write("at-cap", std::string(100, 'a')).string();
    const std::string over = dir.write("over", std::string(101, 'a')).string();
    const std::string empty = dir.write("empty", "").string();

    auto whole = read_file_capped(at_cap, 100, OsErrorForm::plain);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(*whole, std::string(100, 'a'));
    auto secret = read_secret_file_capped(at_cap, 100, OsErrorForm::plain);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->view(), std::string(100, 'a'));
    EXPECT_EQ(read_file_capped(empty, 0, OsErrorForm::plain).value(), "");

    for (std::size_t cap : {0u, 100u}) {
        const auto refused = read_file_capped(over, cap, OsErrorForm::plain);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), Error(over + " is larger than " + std::to_string(cap) + " bytes"));
    }
    EXPECT_FALSE(read_secret_file_capped(over, 100, OsErrorForm::plain));
}

TEST(FileRead, SystemErrorsInBothForms) {
    test::TempDir dir;
    const std::string missing = (dir.path() / "missing").string();
    EXPECT_EQ(read_file_capped(missing, 10, OsErrorForm::plain).error(), Error("No such file or directory"));
    EXPECT_EQ(read_file_capped(missing, 10, OsErrorForm::numbered).error(),
              Error("No such file or directory (os error 2)"));
    EXPECT_EQ(read_file_capped(dir.str(), 10, OsErrorForm::plain).error(), Error("Is a directory"));
}

TEST(FileRead, EndlessDevicesStopAtTheCapAndPipesReadToTheirEnd) {
    EXPECT_EQ(read_file_capped("/dev/zero", 1 << 20, OsErrorForm::plain).error(),
              Error("/dev/zero is larger than 1048576 bytes"));

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Written in small pieces with pauses, so the reader sees short reads before the end.
    std::thread writer([fd = fds[1]] {
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(::write(fd, "0123456789", 10), 10);
            if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::close(fd);
    });
    const auto piped = read_file_capped("/dev/fd/" + std::to_string(fds[0]), 500, OsErrorForm::plain);
    writer.join();
    ::close(fds[0]);
    ASSERT_TRUE(piped) << piped.error().message();
    EXPECT_EQ(piped->size(), 500u);
}

}  // namespace
}  // namespace vorq

// Whole-file reads with a cap: the exact limit, the error forms, streams that are not files, and
// the refusal of anything but a regular file where only one is accepted, without waiting.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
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

    auto whole = read_file_capped(at_cap, 100, OsErrorForm::plain, FileKind::regular_only);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(*whole, std::string(100, 'a'));
    auto secret = read_secret_file_capped(at_cap, 100, OsErrorForm::plain, FileKind::regular_only);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->view(), std::string(100, 'a'));
    EXPECT_EQ(read_file_capped(empty, 0, OsErrorForm::plain, FileKind::regular_only).value(), "");

    for (std::size_t cap : {0u, 100u}) {
        const auto refused = read_file_capped(over, cap, OsErrorForm::plain, FileKind::regular_only);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), Error(over + " is larger than " + std::to_string(cap) + " bytes"));
    }
    EXPECT_FALSE(read_secret_file_capped(over, 100, OsErrorForm::plain, FileKind::regular_only));
}

TEST(FileRead, SystemErrorsInBothForms) {
    test::TempDir dir;
    const std::string missing = (dir.path() / "missing").string();
    EXPECT_EQ(read_file_capped(missing, 10, OsErrorForm::plain, FileKind::regular_only).error(), Error("No such file or directory"));
    EXPECT_EQ(read_file_capped(missing, 10, OsErrorForm::numbered, FileKind::regular_only).error(),
              Error("No such file or directory (os error 2)"));
    EXPECT_EQ(read_file_capped(dir.str(), 10, OsErrorForm::plain, FileKind::any).error(), Error("Is a directory"));
}

TEST(FileRead, EndlessDevicesStopAtTheCapAndPipesReadToTheirEnd) {
    EXPECT_EQ(read_file_capped("/dev/zero", 1 << 20, OsErrorForm::plain, FileKind::any).error(),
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
    const auto piped = read_file_capped("/dev/fd/" + std::to_string(fds[0]), 500, OsErrorForm::plain, FileKind::any);
    writer.join();
    ::close(fds[0]);
    ASSERT_TRUE(piped) << piped.error().message();
    EXPECT_EQ(piped->size(), 500u);
}

// Runs `read` while a watchdog stands by: should the read hang on the named pipe `fifo`, the
// watchdog opens the pipe for writing after a long grace, so the test fails instead of hanging.
template <class Read>
void without_hanging(const std::string& fifo, Read read) {
    std::mutex mutex;
    std::condition_variable finished_cv;
    bool finished = false;
    bool rescued = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (finished_cv.wait_for(lock, std::chrono::seconds(20), [&] { return finished; })) return;
        rescued = true;
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    read();
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    finished_cv.notify_one();
    watchdog.join();
    EXPECT_FALSE(rescued) << "the read waited on the pipe";
}

TEST(FileRead, OnlyRegularFilesWhereOnlyThoseAreAccepted) {
    test::TempDir dir;
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string file = dir.write("file", "content").string();
    const std::string link = (dir.path() / "link").string();
    std::filesystem::create_symlink(file, link);
    const std::string fifo_link = (dir.path() / "fifo-link").string();
    std::filesystem::create_symlink(fifo, fifo_link);

    without_hanging(fifo, [&] {
        for (const std::string& path : {fifo, fifo_link, std::string("/dev/null"), dir.str()}) {
            EXPECT_EQ(read_file_capped(path, 100, OsErrorForm::numbered, FileKind::regular_only).error(),
                      Error(path + " is not a regular file"));
            EXPECT_EQ(read_secret_file_capped(path, 100, OsErrorForm::plain, FileKind::regular_only).error(),
                      Error(path + " is not a regular file"));
        }
    });
    // Where any file is accepted, a named pipe reads what its writer sends, as any reader would.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        EXPECT_EQ(::write(fd, "[node]\n", 7), 7);
        ::close(fd);
    });
    EXPECT_EQ(read_file_capped(fifo, 100, OsErrorForm::plain, FileKind::any).value(), "[node]\n");
    writer.join();
    EXPECT_EQ(read_file_capped(link, 100, OsErrorForm::plain, FileKind::regular_only).value(), "content");
    EXPECT_EQ(read_file_capped("/dev/null", 100, OsErrorForm::plain, FileKind::any).value(), "");
}

}  // namespace
}  // namespace vorq

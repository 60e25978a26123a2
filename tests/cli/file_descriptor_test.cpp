// The descriptor owner closes what it holds exactly once: moving or releasing hands the descriptor
// on and leaves nothing behind to close, and an empty owner closes nothing. The whole-buffer write
// delivers every byte or names the failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <thread>

#include "file_descriptor.hpp"

namespace vorq {
namespace {

// A non-blocking pipe whose write end the test hands around; its read end tells whether the write
// end is still open anywhere.
class WatchedPipe {
public:
    WatchedPipe() {
        auto ends = open_pipe(O_CLOEXEC | O_NONBLOCK);
        if (!ends) {
            ADD_FAILURE() << "pipe: " << errno;
            return;
        }
        m_ends = std::move(*ends);
        m_write_fd = m_ends.write_end.get();
    }

    // The write end, for the test to own from here on.
    FileDescriptor take_write_end() { return std::move(m_ends.write_end); }
    [[nodiscard]] int write_fd() const { return m_write_fd; }

    // True once the write end is closed: a read meets the end of the pipe instead of waiting.
    [[nodiscard]] bool write_end_closed() const {
        char byte = 0;
        return ::read(m_ends.read_end.get(), &byte, 1) == 0;
    }

private:
    Pipe m_ends;
    int m_write_fd = -1;
};

TEST(FileDescriptor, MovingHandsTheDescriptorOnAndLeavesTheSourceEmpty) {
    WatchedPipe pipe;
    FileDescriptor first = pipe.take_write_end();
    const int fd = first.get();

    FileDescriptor constructed(std::move(first));
    EXPECT_EQ(first.get(), -1);
    EXPECT_EQ(constructed.get(), fd);
    first.reset();  // an emptied source closes nothing
    EXPECT_FALSE(pipe.write_end_closed());

    FileDescriptor assigned;
    assigned = std::move(constructed);
    EXPECT_EQ(constructed.get(), -1);
    EXPECT_EQ(assigned.get(), fd);
    EXPECT_EQ(constructed.close(), 0);
    EXPECT_FALSE(pipe.write_end_closed());

    FileDescriptor& same = assigned;
    assigned = std::move(same);  // a move onto itself keeps the descriptor open
    EXPECT_EQ(assigned.get(), fd);
    EXPECT_FALSE(pipe.write_end_closed());

    { const FileDescriptor last(std::move(assigned)); }
    EXPECT_TRUE(pipe.write_end_closed());
}

TEST(FileDescriptor, MoveAssignmentClosesTheOneHeldBefore) {
    WatchedPipe before;
    WatchedPipe after;
    FileDescriptor owner = before.take_write_end();
    owner = after.take_write_end();
    EXPECT_TRUE(before.write_end_closed());
    EXPECT_FALSE(after.write_end_closed());
    EXPECT_EQ(owner.get(), after.write_fd());
}

TEST(FileDescriptor, ReleaseGivesUpOwnershipWithoutClosing) {
    WatchedPipe pipe;
    int fd = -1;
    {
        FileDescriptor owner = pipe.take_write_end();
        fd = owner.release();
        EXPECT_EQ(owner.get(), -1);
        EXPECT_EQ(owner.release(), -1);
    }
    EXPECT_EQ(fd, pipe.write_fd());
    EXPECT_FALSE(pipe.write_end_closed());
    { const FileDescriptor adopted(fd); }
    EXPECT_TRUE(pipe.write_end_closed());
}

TEST(FileDescriptor, CloseReportsTheSystemAndAnEmptyOwnerClosesNothing) {
    WatchedPipe pipe;
    FileDescriptor owner = pipe.take_write_end();
    EXPECT_EQ(owner.close(), 0);
    EXPECT_EQ(owner.get(), -1);
    EXPECT_TRUE(pipe.write_end_closed());
    EXPECT_EQ(owner.close(), 0);  // already closed: nothing to do

    FileDescriptor empty;
    EXPECT_EQ(empty.close(), 0);
    FileDescriptor no_descriptor(INT_MAX);
    EXPECT_EQ(no_descriptor.close(), EBADF);
    EXPECT_EQ(no_descriptor.get(), -1);
}

TEST(WriteAll, WritesEveryByteOrNamesTheFailure) {
    auto ends = open_pipe(O_CLOEXEC);
    ASSERT_TRUE(ends);
    // Many times what the pipe holds, so the write waits on its reader part of the way.
    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
    std::string received;
    std::thread reader([&received, fd = ends->read_end.get()] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
    });
    EXPECT_EQ(write_all(ends->write_end.get(), data), 0);
    ends->write_end.reset();
    reader.join();
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);

    EXPECT_EQ(write_all(ends->read_end.get(), "x"), EBADF);
    EXPECT_EQ(write_all(-1, ""), 0);  // nothing to write: no call made
}

}  // namespace
}  // namespace vorq

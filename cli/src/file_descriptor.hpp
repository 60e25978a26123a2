// The owner of a POSIX file descriptor, and the whole-buffer write every raw write of vorq uses.
#pragma once

#include <string_view>

namespace vorq {

// A file descriptor closed when it goes (a negative one owns nothing).
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    // Closes the one held and holds `fd` instead.
    void reset(int fd = -1);
    // Closes now: 0, or the system's error number.
    int close();

private:
    int m_fd;
};

// Writes all of `data` to `fd`, retrying interrupted writes: 0, or the system's error number.
// Async-signal-safe.
int write_all(int fd, std::string_view data) noexcept;

}  // namespace vorq

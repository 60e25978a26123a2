// The owner of a POSIX file descriptor, and the whole-buffer write every raw write of vorq uses.
#pragma once

#include <optional>
#include <string_view>

namespace vorq {

// A file descriptor closed when it goes (a negative one owns nothing). Moving it hands the
// descriptor on and leaves the source empty.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        reset(other.release());
        return *this;
    }

    [[nodiscard]] int get() const { return m_fd; }
    // Closes the one held and holds `fd` instead.
    void reset(int fd = -1) noexcept;
    // Gives the descriptor up without closing it: the caller owns what is returned (-1 when empty).
    [[nodiscard]] int release() noexcept;
    // Closes now: 0, or the system's error number. An empty owner has nothing to close: 0.
    int close() noexcept;

private:
    int m_fd;
};

// The two ends of a pipe.
struct Pipe {
    FileDescriptor read_end;
    FileDescriptor write_end;
};

// Opens a pipe with pipe2(2)'s `flags`; nothing, with errno set, when the system refuses.
std::optional<Pipe> open_pipe(int flags);

// Writes all of `data` to `fd`, retrying interrupted writes: 0, or the system's error number.
// Async-signal-safe.
int write_all(int fd, std::string_view data) noexcept;

}  // namespace vorq

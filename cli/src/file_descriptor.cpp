/*
 * Owns one POSIX descriptor at a time, and reset, release and close hand it over or end it;
 * open_pipe and write_all build on that owner.
 */
#include "file_descriptor.hpp"

#include <unistd.h>

#include <cerrno>

namespace vorq {

void FileDescriptor::reset(int fd) noexcept {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

int FileDescriptor::release() noexcept {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

int FileDescriptor::close() noexcept {
    const int fd = release();
    if (fd < 0) return 0;
    return ::close(fd) == 0 ? 0 : errno;
}

std::optional<Pipe> open_pipe(int flags) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, flags) != 0) return std::nullopt;
    return Pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

int write_all(int fd, std::string_view data) noexcept {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A short write keeps the rest: with 10 bytes, a write of 4 leaves 6 for the next call.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace vorq

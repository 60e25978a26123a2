#include "file_read.hpp"

#include "file_descriptor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace vorq {

namespace {

constexpr std::size_t k_chunk_bytes = 16384;

Error os_failure(int code, OsErrorForm form) {
    return Error(form == OsErrorForm::numbered ? os_error_text(code) : std::string(std::strerror(code)));
}

// Opens `path` for reading. Where only regular files are accepted the open does not block, the
// file's kind is checked, and only then are reads made blocking again, so a named pipe never holds
// the command up. Where any file is accepted, a named pipe is opened as any reader opens it: the
// open waits for its writer.
Result<FileDescriptor> open_for_reading(const std::string& path, OsErrorForm form, FileKind kind) {
    const int nonblocking = kind == FileKind::regular_only ? O_NONBLOCK : 0;
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | nonblocking));
    if (file.get() < 0) return os_failure(errno, form);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return os_failure(errno, form);
    if (kind == FileKind::regular_only && !S_ISREG(info.st_mode)) {
        return Error(fmt::format("{} is not a regular file", path));
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return os_failure(errno, form);
    return file;
}

// Reads `path` into `out` in chunks, never more than cap + 1 bytes in all.
template <class Text>
Result<Text> read_capped(const std::string& path, std::size_t cap, OsErrorForm form, FileKind kind) {
    Result<FileDescriptor> opened = open_for_reading(path, form, kind);
    if (!opened) return std::move(opened).error();
    FileDescriptor file = std::move(opened).value();
    const int fd = file.get();
    Text content;
    content.reserve(std::min(cap, k_chunk_bytes));
    char buffer[k_chunk_bytes];
    std::size_t total = 0;
    int failure = 0;
    bool too_large = false;
    for (;;) {
        const std::size_t want = std::min(sizeof buffer, cap + 1 - total);
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
        if (total > cap) {
            too_large = true;
            break;
        }
        content.append(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    file.reset();
    secure_wipe(buffer, sizeof buffer);
    if (failure != 0) return os_failure(failure, form);
    if (too_large) return Error(fmt::format("{} is larger than {} bytes", path, cap));
    return content;
}

}  // namespace

Result<std::string> read_file_capped(const std::string& path, std::size_t cap, OsErrorForm form, FileKind kind) {
    return read_capped<std::string>(path, cap, form, kind);
}

Result<SecretString> read_secret_file_capped(const std::string& path, std::size_t cap, OsErrorForm form,
                                             FileKind kind) {
    return read_capped<SecretString>(path, cap, form, kind);
}

}  // namespace vorq

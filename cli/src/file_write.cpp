#include "file_write.hpp"

#include "file_descriptor.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vorq {

namespace {

constexpr std::size_t k_name_stem_bytes = 100;  // keeps a temporary name well within NAME_MAX
constexpr std::size_t k_tag_digits = 16;
constexpr std::size_t k_earlier_tag_digits = 8;
constexpr std::string_view k_temporary_suffix = ".tmp";
// Fresh temporary names tried when one is taken.
constexpr int k_name_attempts = 8;
// Whole writes tried when another writer of the same target swept the temporary away between
// its naming and its rename.
constexpr int k_write_attempts = 3;
// Links followed from a target written through before the chain counts as a loop (the kernel's
// own limit for a path).
constexpr int k_max_link_hops = 40;

// A fresh temporary name for `target_name`, or the error number of the random source.
int temporary_name(std::string_view target_name, std::string& out) {
    std::array<std::uint8_t, k_tag_digits / 2> tag{};
    for (std::size_t filled = 0; filled < tag.size();) {
        const ssize_t n = ::getrandom(tag.data() + filled, tag.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        filled += static_cast<std::size_t>(n);
    }
    out = fmt::format(".{}.{:02x}{}", target_name.substr(0, k_name_stem_bytes), fmt::join(tag, ""),
                      k_temporary_suffix);
    return 0;
}

// Removes the stale temporaries of `target_name` in the folder `dir_fd`: regular files of this
// user only, the entry itself (a link is never followed). Failures are ignored.
void sweep_stale_temporaries(int dir_fd, std::string_view target_name) {
    FileDescriptor list(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (list.get() < 0) return;
    DIR* listing = ::fdopendir(list.get());
    if (listing == nullptr) return;
    (void)list.release();  // closed with the listing
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing)) {
        if (is_temporary_name_for(entry->d_name, target_name)) stale.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    const uid_t user = ::geteuid();
    for (const std::string& name : stale) {
        struct stat info {};
        if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == user) {
            (void)::unlinkat(dir_fd, name.c_str(), 0);
        }
    }
}

// How one try of a write ended.
struct Outcome {
    enum class Kind { done, failed, unnamed_unavailable, temporary_vanished };
    Kind kind = Kind::done;
    FileWriteFailure failure{FileWriteStep::create, 0};

    static Outcome done() { return {}; }
    static Outcome failed(FileWriteStep step, int code) { return {Kind::failed, {step, code}}; }
    static Outcome unnamed_unavailable() { return {Kind::unnamed_unavailable, {}}; }
    static Outcome temporary_vanished() { return {Kind::temporary_vanished, {FileWriteStep::place, ENOENT}}; }
};

// Error number of a link that cannot be made because unnamed files cannot be linked here.
constexpr int k_cannot_link_unnamed = -1;

// Gives the unnamed file `fd` the name `name` in the folder `dir_fd`: through its /proc entry,
// or, without /proc, through the descriptor itself (which needs the right to search any
// folder). 0, the system's error number, or k_cannot_link_unnamed.
int link_unnamed(int fd, int dir_fd, const std::string& name) {
    const std::string through_proc = fmt::format("/proc/self/fd/{}", fd);
    if (::linkat(AT_FDCWD, through_proc.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    if (::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == ENOENT || errno == EPERM) return k_cannot_link_unnamed;
    return errno;
}

// Names the finished unnamed file `fd`: directly at `name` without replacing anything, or under a
// temporary name that is then renamed over `name`.
Outcome name_unnamed(int dir_fd, int fd, const std::string& name, ExistingEntry existing) {
    if (existing == ExistingEntry::refuse) {
        const int code = link_unnamed(fd, dir_fd, name);
        if (code == 0) return Outcome::done();
        if (code == k_cannot_link_unnamed) return Outcome::unnamed_unavailable();
        return Outcome::failed(FileWriteStep::place, code);
    }
    for (int attempt = 0; attempt < k_name_attempts; ++attempt) {
        std::string temporary;
        if (const int code = temporary_name(name, temporary); code != 0) return Outcome::failed(FileWriteStep::place, code);
        const int code = link_unnamed(fd, dir_fd, temporary);
        if (code == EEXIST) continue;
        if (code == k_cannot_link_unnamed) return Outcome::unnamed_unavailable();
        if (code != 0) return Outcome::failed(FileWriteStep::place, code);
        if (::renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) == 0) return Outcome::done();
        const int rename_code = errno;
        if (rename_code == ENOENT) return Outcome::temporary_vanished();
        (void)::unlinkat(dir_fd, temporary.c_str(), 0);
        return Outcome::failed(FileWriteStep::place, rename_code);
    }
    return Outcome::failed(FileWriteStep::place, EEXIST);
}

// Moves `from` onto `to` in the folder `dir_fd` without replacing an existing entry at `to`.
int rename_no_replace(int dir_fd, const std::string& from, const std::string& to) {
    if (::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without RENAME_NOREPLACE: a hard link is exclusive too.
    if (::linkat(dir_fd, from.c_str(), dir_fd, to.c_str(), 0) != 0) return errno;
    (void)::unlinkat(dir_fd, from.c_str(), 0);
    return 0;
}

// The file the content goes to before it is named: an unnamed file, or a named temporary.
struct Temporary {
    FileDescriptor file;
    std::string name;  // empty for an unnamed file
};

// Creates the temporary file for `name` in `dir_fd`: an unnamed one where `unnamed`, otherwise one
// under a fresh temporary name.
std::variant<Temporary, Outcome> create_temporary(int dir_fd, const std::string& name, mode_t create_mode,
                                                  bool unnamed) {
    if (unnamed) {
        FileDescriptor file(::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode));
        if (file.get() >= 0) return Temporary{std::move(file), {}};
        // EISDIR: a kernel without unnamed files; EOPNOTSUPP: a file system without them.
        if (errno == EOPNOTSUPP || errno == EISDIR) return Outcome::unnamed_unavailable();
        return Outcome::failed(FileWriteStep::create, errno);
    }
    for (int attempt = 0; attempt < k_name_attempts; ++attempt) {
        std::string temporary;
        if (const int code = temporary_name(name, temporary); code != 0) return Outcome::failed(FileWriteStep::create, code);
        FileDescriptor file(::openat(dir_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                     create_mode));
        if (file.get() >= 0) return Temporary{std::move(file), std::move(temporary)};
        if (errno != EEXIST) return Outcome::failed(FileWriteStep::create, errno);
    }
    return Outcome::failed(FileWriteStep::create, EEXIST);
}

// One whole try: create, write, set the mode, flush, name.
Outcome write_once(int dir_fd, const std::string& name, std::string_view content, const std::optional<mode_t>& mode,
                   const FileWriteOptions& options, bool unnamed) {
    // With exact bits to set, the file is owner-only from its creation on.
    const mode_t create_mode = mode ? S_IRUSR | S_IWUSR : 0666;
    auto created = create_temporary(dir_fd, name, create_mode, unnamed);
    if (const Outcome* failed = std::get_if<Outcome>(&created)) return *failed;
    auto& made = std::get<Temporary>(created);
    FileDescriptor& file = made.file;
    const std::string& temporary = made.name;

    // From here on a named temporary goes again with every failure.
    const auto abandon = [&](FileWriteStep step, int code) {
        if (!temporary.empty()) (void)::unlinkat(dir_fd, temporary.c_str(), 0);
        return Outcome::failed(step, code);
    };
    if (const int code = write_all(file.get(), content); code != 0) return abandon(FileWriteStep::write, code);
    if (mode && ::fchmod(file.get(), *mode) != 0) return abandon(FileWriteStep::set_mode, errno);
    if (::fsync(file.get()) != 0) return abandon(FileWriteStep::write, errno);
    if (options.before_naming) options.before_naming();

    if (temporary.empty()) return name_unnamed(dir_fd, file.get(), name, options.existing);
    if (const int code = file.close(); code != 0) return abandon(FileWriteStep::write, code);
    const int code = options.existing == ExistingEntry::replace
                         ? (::renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) == 0 ? 0 : errno)
                         : rename_no_replace(dir_fd, temporary, name);
    if (code == 0) return Outcome::done();
    if (code == ENOENT) return Outcome::temporary_vanished();
    return abandon(FileWriteStep::place, code);
}

bool lower_hex(std::string_view text) {
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Where a write through `target` lands: `target` itself when it is no symbolic link, else the end
// of the chain of links from it, each read relative to its own folder, also when the last one
// points to nothing yet. 0, ELOOP past k_max_link_hops links, or the error of reading a link.
int resolve_links(const std::filesystem::path& target, std::filesystem::path& resolved) {
    std::filesystem::path current = target;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        if (hops == k_max_link_hops) return ELOOP;
        std::error_code ec;
        const std::filesystem::path pointed = std::filesystem::read_symlink(current, ec);
        if (ec) return ec.value();
        current = pointed.is_absolute() ? pointed : current.parent_path() / pointed;
    }
    resolved = std::move(current);
    return 0;
}

}  // namespace

bool is_temporary_name_for(std::string_view name, std::string_view target_name) {
    const std::string_view stem = target_name.substr(0, k_name_stem_bytes);
    if (!name.starts_with('.') || !name.ends_with(k_temporary_suffix)) return false;
    name.remove_prefix(1);
    name.remove_suffix(k_temporary_suffix.size());
    if (!name.starts_with(stem) || name.size() <= stem.size() || name[stem.size()] != '.') return false;
    const std::string_view tag = name.substr(stem.size() + 1);
    return (tag.size() == k_tag_digits || tag.size() == k_earlier_tag_digits) && lower_hex(tag);
}

std::optional<FileWriteFailure> write_file_atomically(const std::filesystem::path& target, std::string_view content,
                                                      const FileWriteOptions& options) {
    std::filesystem::path resolved = target;
    if (options.link == TargetLink::write_through) {
        if (const int code = resolve_links(target, resolved); code != 0)
            return FileWriteFailure{FileWriteStep::create, code};
    }
    const std::string name = resolved.filename().string();
    if (name.empty() || name == "." || name == "..") return FileWriteFailure{FileWriteStep::place, EISDIR};
    const std::filesystem::path folder = resolved.parent_path();
    const FileDescriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return FileWriteFailure{FileWriteStep::create, errno};

    sweep_stale_temporaries(dir.get(), name);

    std::optional<mode_t> mode = options.mode;
    if (options.keep_existing_mode) {
        struct stat existing {};
        if (::fstatat(dir.get(), name.c_str(), &existing, 0) == 0) mode = existing.st_mode & 07777;
    }

    bool unnamed = options.unnamed == UnnamedFile::when_supported;
    for (int vanished = 0;;) {
        const Outcome outcome = write_once(dir.get(), name, content, mode, options, unnamed);
        if (outcome.kind == Outcome::Kind::done) break;
        if (outcome.kind == Outcome::Kind::unnamed_unavailable) {
            unnamed = false;  // the named temporary from now on
            continue;
        }
        if (outcome.kind == Outcome::Kind::temporary_vanished && ++vanished < k_write_attempts) continue;
        return outcome.failure;
    }
    // Make the new name itself durable; a failure here leaves a complete file either way.
    (void)::fsync(dir.get());
    return std::nullopt;
}

}  // namespace vorq

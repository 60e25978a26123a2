// Writing whole files so that nothing is lost and nothing is left behind. Every file vorq writes
// whole (the settings file, wallet files, the downloaded update) comes through here.
//
// The new content goes into a file without a name in the target's folder (O_TMPFILE), is written,
// given its permission bits and flushed to disk, and only then gets a name: a temporary name of
// the writer's own pattern that is at once renamed over the target, or, when an existing entry
// must not be replaced, the target itself (an exclusive link). The folder is flushed last. A run
// killed at any moment leaves the old file whole and no named file holding the new content (at
// most, killed between the link and the rename, one complete temporary that the next write of
// the same target removes). Where the file system offers no unnamed files, a named temporary file
// of the same pattern, created exclusively, holds the content for the time of the write.
//
// Before each write, stale temporaries of the target's pattern are removed from its folder:
// regular files of the same owner only; a link is never followed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace vorq {

// What a write does with an entry that already exists at the target.
enum class ExistingEntry { replace, refuse };

// What a write does when the target is a symbolic link: replace the link itself with the new
// file, or replace the file the link points to (the link stays). Written through, a chain of links
// is followed to its end, each link read relative to its own folder; a link to nothing yet gets
// the file made where it points (in a folder that must exist), and a chain of more than 40 links
// (a loop) fails the create step with ELOOP.
enum class TargetLink { replace_link, write_through };

// Whether the content is written into an unnamed file where the file system offers one, or
// always into a named temporary file (the fallback, chosen by tests to exercise it).
enum class UnnamedFile { when_supported, never };

struct FileWriteOptions {
    ExistingEntry existing = ExistingEntry::replace;
    TargetLink link = TargetLink::replace_link;
    // The new file's permission bits, set exactly whatever the umask; without them the file is
    // created 0666 less the umask.
    std::optional<mode_t> mode;
    // An existing target's permission bits are taken instead of `mode`.
    bool keep_existing_mode = false;
    UnnamedFile unnamed = UnnamedFile::when_supported;
    // Called once the content is complete and on disk, just before the file gets a name.
    std::function<void()> before_naming;
};

// The step that failed: opening the folder or creating the file, writing or flushing it, setting
// its permission bits, or giving it its name at the target.
enum class FileWriteStep { create, write, set_mode, place };

struct FileWriteFailure {
    FileWriteStep step;
    int code;  // the system's error number
    bool operator==(const FileWriteFailure&) const = default;
};

// Writes `content` as the whole new content of `target`, whose folder must exist. Nothing on
// success; otherwise the failed step and the system's error number, with the old file whole and
// no temporary left. With ExistingEntry::refuse any entry at the target (a dangling link too)
// fails the place step with EEXIST; with replace, a folder there fails it with EISDIR.
std::optional<FileWriteFailure> write_file_atomically(const std::filesystem::path& target, std::string_view content,
                                                      const FileWriteOptions& options);

// Whether `name` is one of the writer's temporary names for a target whose file name is
// `target_name`: ".", the target name's first 100 bytes, ".", 16 lower-case hexadecimal digits
// (8 in the names of earlier versions of the settings writer), ".tmp".
bool is_temporary_name_for(std::string_view name, std::string_view target_name);

}  // namespace vorq

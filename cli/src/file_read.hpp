// Reading whole files, always with a size cap. Every file vorq reads (settings, wallet files and
// the like) comes through here, so a device such as /dev/zero or /dev/urandom, or a file that grew
// out of all proportion, ends the read quickly with a clear error instead of exhausting memory or
// never ending. Each caller states which kinds of file it accepts: the files vorq keeps itself
// (the default settings file, wallet files) must be regular files, and anything else there is
// refused at once, and a named pipe there never holds the command up; a path the operator names
// for one read may be any readable file, so pipes and process substitution (/dev/fd/N) read like
// any file (a named pipe is read from its writer, once one comes).
#pragma once

#include <cstddef>
#include <string>

#include "vorq/error.hpp"
#include "vorq/secret.hpp"

namespace vorq {

// How a system error appears in the returned error: "No such file or directory" (plain) or
// "No such file or directory (os error 2)" (numbered).
enum class OsErrorForm { plain, numbered };

// The kinds of file a read accepts: regular files only, or any file that can be opened for
// reading (pipes, devices; a folder fails on its read).
enum class FileKind { regular_only, any };

// The whole content of the file at `path`. Errors (no context added): the system's reason when
// the file cannot be opened or read, in `form`; "{path} is not a regular file" when `kind` is
// regular_only and the path (links followed) names a pipe, device, folder or socket (nothing is
// read); "{path} is larger than {cap} bytes" once more than `cap` bytes arrive (nothing beyond
// cap + 1 bytes is read).
Result<std::string> read_file_capped(const std::string& path, std::size_t cap, OsErrorForm form, FileKind kind);

// The same for files that may hold secrets: the content sits in a wiping owner and the read
// buffers are wiped after use.
Result<SecretString> read_secret_file_capped(const std::string& path, std::size_t cap, OsErrorForm form,
                                             FileKind kind);

}  // namespace vorq

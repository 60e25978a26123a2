// Self-update: finds out whether the downloads endpoint publishes a build of vorq other than the
// running one, and downloads, verifies and stages it. The running executable is never modified:
// the verified build is left beside it under the suffix ".new" for the operator to rename.
//
// Everything goes to one HTTPS endpoint (a build setting), with TLS verification on and redirects
// to https only. A download is held in memory, capped in size (by the size the index lists, else
// k_max_artifact_bytes) and checked against the published SHA-256 digest before anything is
// written; the file is then created exclusively without following links, flushed, given the
// executable's permissions and renamed into place.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "ops/downloads_index.hpp"
#include "vorq/error.hpp"

namespace vorq {

// The downloads endpoint of this build: the index lives there, artifact NAME at "{endpoint}/NAME"
// and its checksum file at "{endpoint}/NAME.sha256".
inline constexpr std::string_view k_downloads_url = VORQ_DOWNLOADS_URL;

inline constexpr std::chrono::milliseconds k_update_timeout{90'000};            // per request, `update`
inline constexpr std::chrono::milliseconds k_background_update_timeout{5'000};  // per request, start-up check
// The start-up check lets the command have the process to itself this long before it loads the
// HTTP library and connects: a command that ends sooner (most local ones) never competes with it.
inline constexpr std::chrono::milliseconds k_background_start_delay{100};
inline constexpr std::size_t k_hash_block_bytes = 8192;
inline constexpr std::size_t k_max_index_bytes = std::size_t{4} << 20;
inline constexpr std::size_t k_max_checksum_bytes = std::size_t{64} << 10;
// Largest artifact downloaded when the index does not list its size.
inline constexpr std::size_t k_max_artifact_bytes = std::size_t{256} << 20;

inline constexpr std::string_view k_temporary_suffix = ".downloading";
inline constexpr std::string_view k_staging_suffix = ".new";

// Where updates come from and whom they trust.
struct UpdateEndpoint {
    std::string url;      // the downloads endpoint (https)
    std::string ca_file;  // PEM certificate authorities trusted in place of the system's; empty: the system's
};

// The endpoint this process's updates use: the build's own, with the system's trust store.
const UpdateEndpoint& update_endpoint();

// Replaces the endpoint of every later update in this process. Only a test build of the program
// calls it, once, before any command runs; the program itself never does.
void replace_update_endpoint(UpdateEndpoint endpoint);

// The yes/no question asked before a download: the answer, or the prompt's error.
using UpdateConfirm = std::function<Result<bool>(std::string_view question, bool default_yes)>;

// Everything a run of the update depends on besides its flags.
struct UpdateSetup {
    UpdateEndpoint endpoint;
    std::string executable;  // the build to compare and stage beside; empty: the running executable
    std::chrono::milliseconds timeout = k_update_timeout;
    std::chrono::milliseconds background_timeout = k_background_update_timeout;
    std::chrono::milliseconds background_start_delay = k_background_start_delay;
    UpdateConfirm confirm;   // empty: the question on the terminal
};

struct UpdateFlags {
    bool check = false;       // compare only
    bool yes = false;         // apply without asking
    bool background = false;  // the start-up check: a notice when the builds differ, nothing else
};

// `update` (background off) or the start-up check (background on) against update_endpoint(),
// for the running executable. The settings are not read.
Status run_update(const Config& config, UpdateFlags flags);

// The same with everything given.
//
// Background: after the start delay, fetches the published digest and hashes the executable;
// when both succeed and they differ, writes the four-line notice through print_background_notice.
// Every failure after the start is silent and ends it with success.
//
// Interactive: prints the report, reads the index (only shown), compares the digests, and when
// they differ either hints (`check`), refuses without terminals and without `yes`, asks (without
// `yes`), or downloads, verifies and stages. Errors: "Cannot resolve current vorq executable",
// "Cannot create update HTTP client", and the messages of each step (see the .cpp), each with its
// cause.
Status run_update_with(const UpdateSetup& setup, UpdateFlags flags);

// The upper size limit of a download: the listed size when the index lists the artifact, capped
// at k_max_artifact_bytes.
std::size_t artifact_size_limit(const RemoteFile* listed);

// The file's SHA-256 as 64 lowercase hexadecimal digits, read in k_hash_block_bytes blocks.
// Errors: "Cannot open {path} for hashing" with the system's reason; a failed read: the system's
// reason alone.
Result<std::string> sha256_file_hex(const std::string& path);

// The path beside `path` whose file name is `path`'s file name followed by `suffix`. Error:
// "Current executable path has no file name" when the last component is empty, "." or "..".
Result<std::string> sibling_with_suffix(const std::string& path, std::string_view suffix);

// Writes `bytes` to the temporary sibling of `executable` (k_temporary_suffix): whatever is there
// is removed first (a failed removal is ignored), the executable's permissions (rwx bits only)
// are read, then the file is written with write_file_atomically: written unnamed, given those
// permissions, flushed to disk and only then linked in at the temporary path, exclusively (an
// entry still there, also a link, is never followed or replaced). Gives its path. Errors, each
// with the system's reason: "Cannot read permissions from {executable}", "Cannot create staged
// binary at {}" (also when the name cannot be made), "Cannot write staged binary at {}", "Cannot
// set executable permissions on {}"; on each of them no file is left at the temporary path.
Result<std::string> write_downloaded_binary(const std::string& executable, std::string_view bytes);

// Renames `temporary` to the staged sibling of `executable` (k_staging_suffix), replacing an
// older staged file. Gives the staged path. Error: "Cannot stage updated binary at {}" with the
// system's reason.
Result<std::string> stage_binary(const std::string& executable, const std::string& temporary);

}  // namespace vorq

/*
 * Compares the running executable's SHA-256 with the published artifact's and, when asked,
 * downloads the new build, verifies it and stages it beside the executable without replacing it.
 * run_update_with resolves the executable, loads the HTTP library and builds one UpdateClient;
 * background runs go to run_background_check, which stays silent on every failure, while
 * interactive runs fetch the index, the checksum and the installed hash before deciding. A
 * download passes through write_downloaded_binary to a temporary sibling, then stage_binary
 * renames it to the staged name. The endpoint lives in one function-local static that
 * replace_update_endpoint overwrites.
 */
#include "ops/self_update.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "file_descriptor.hpp"
#include "file_write.hpp"
#include "output.hpp"
#include "platform.hpp"
#include "rpc/http.hpp"
#include "vorq/crypto.hpp"
#include "vorq/hex.hpp"
#include "vorq/text.hpp"

namespace vorq {

namespace {

namespace fs = std::filesystem;

// Digests shown to the operator are cut to their first 12 hex characters.
constexpr std::size_t k_shown_digest = 12;
// Bytes past this cap are still read but dropped, so an overlong answer still ends at its line
// feed.
constexpr std::size_t k_max_answer_bytes = 1024;

// Built on first call from the default downloads URL; update_endpoint hands out a reference to
// this same object, so a later replacement is seen by every holder.
UpdateEndpoint& endpoint_slot() {
    static UpdateEndpoint endpoint{std::string(k_downloads_url), {}};
    return endpoint;
}

Error system_error(std::string message, int code) { return Error(std::move(message), {os_error_text(code)}); }

std::string shown(std::string_view digest) { return std::string(digest.substr(0, k_shown_digest)); }

// One GET with the update's transport rules.
class UpdateClient {
public:
    // The endpoint is held by reference and must outlive the client; run_update_with keeps both
    // within its own scope.
    UpdateClient(const UpdateEndpoint& endpoint, std::chrono::milliseconds timeout)
        : m_endpoint(endpoint), m_timeout(timeout) {}

    Result<http::Response> get(const std::string& url, std::size_t max_body) const {
        http::Request request;
        request.url = url;
        request.timeout = m_timeout;
        request.max_body_bytes = max_body;
        // Every request is limited to https and to the endpoint's CA file setting.
        request.schemes = http::Schemes::https_only;
        request.ca_file = m_endpoint.ca_file;
        return http::perform(request);
    }

    std::string artifact_url(std::string_view name) const { return fmt::format("{}/{}", m_endpoint.url, name); }
    const std::string& index_url() const { return m_endpoint.url; }

private:
    const UpdateEndpoint& m_endpoint;
    std::chrono::milliseconds m_timeout;
};

// Only 400-599 count as failures; any other status hands its body on as a success.
bool error_status(long status) { return status >= 400 && status <= 599; }

// The cause under a "non-success status" message.
std::string status_cause(long status, const std::string& url) {
    // A status of 404 is worded "client", one of 500 or above "server", followed by the status
    // text and the URL.
    return fmt::format("HTTP status {} error ({}) for url ({})", status < 500 ? "client" : "server",
                       http::status_text(status), url);
}

// The three ways a GET fails, each with its own message.
struct GetMessages {
    std::string no_reply;
    std::string error_status;
    std::string unreadable;
};

Result<std::string> get_body(const UpdateClient& client, const std::string& url, std::size_t max_body,
                             const GetMessages& messages) {
    auto reply = client.get(url, max_body);
    if (!reply) {
        // A transport failure is split in two: an unreadable body gets the unreadable message,
        // every other failure the no-reply message, each as context over the original error.
        const bool body = http::failure_kind(reply.error()) == http::FailureKind::unreadable_body;
        return reply.error().context(body ? messages.unreadable : messages.no_reply);
    }
    if (error_status(reply->status)) return Error(messages.error_status, {status_cause(reply->status, url)});
    return std::move(reply->body);
}

Result<std::string> fetch_published_checksum(const UpdateClient& client, std::string_view artifact) {
    // The checksum sits at the artifact's URL plus ".sha256".
    const std::string url = client.artifact_url(artifact) + ".sha256";
    const GetMessages messages{
        fmt::format("Cannot fetch checksum for {}", artifact),
        fmt::format("Checksum endpoint returned a non-success status for {}", artifact),
        fmt::format("Checksum endpoint returned unreadable content for {}", artifact),
    };
    auto body = get_body(client, url, k_max_checksum_bytes, messages);
    if (!body) return std::move(body).error();
    auto digest = published_digest(body.value());
    // Reached when the body arrived but holds no piece of exactly 64 hex digits.
    if (!digest) return Error("Checksum file did not contain a valid SHA-256 digest");
    return std::move(*digest);
}

std::string newer_build_notice() {
    const bool colour = colour_enabled();
    // Appended piece by piece: g++ 12 misreads "\n" + a temporary as overlapping copies.
    std::string notice = "\n";
    notice += format_status_line("\u26a0", k_bold_yellow, ">>> A newer version of VORQ CLI is available! <<<", colour);
    notice += format_status_line("\u25c9", k_cyan, "Run `vorq update` to upgrade to the latest version.", colour);
    notice += '\n';
    return notice;
}

Status run_background_check(const UpdateClient& client, const std::string& executable) {
    const auto published = fetch_published_checksum(client, k_artifact_name);
    // Each failure returns success with nothing printed, so a background check never disturbs the
    // foreground command; the notice appears only when both digests are known and differ.
    if (!published) return {};
    const auto installed = sha256_file_hex(executable);
    if (!installed) return {};
    if (installed.value() != published.value()) print_background_notice(newer_build_notice());
    return {};
}

// The question on the terminal: asked on standard error, answered by one line of standard input
// ("y", "yes", "n" or "no" in any case; an empty line for the default), asked again otherwise.
Result<bool> ask_on_terminal(std::string_view question, bool default_yes) {
    // Held across the whole question so a background notice waits until the answer is read.
    const InteractiveScreenScope screen;
    for (;;) {
        write_stderr(fmt::format("? {} {} ", question, default_yes ? "(Y/n)" : "(y/N)"));
        std::string line;
        bool ended = false;
        for (;;) {
            char c = 0;
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            // A read interrupted by a signal is retried without losing the line so far.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return system_error("cannot read standard input", errno);
            if (n == 0) {
                ended = true;
                break;
            }
            if (c == '\n') break;
            if (line.size() < k_max_answer_bytes) line += c;
        }
        // End of input with nothing typed is an error, not the default; end of input after some
        // text answers with that text.
        if (ended && line.empty()) return Error("cannot read standard input", {"end of input"});
        std::string answer(trim_white_space(line));
        for (char& c : answer)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // A line of only spaces trims to empty and takes the default.
        if (answer.empty()) return default_yes;
        if (answer == "y" || answer == "yes") return true;
        // Any other answer falls through and the question is asked again.
        if (answer == "n" || answer == "no") return false;
    }
}

Status download_and_stage(const UpdateClient& client, const std::string& executable, const RemoteFile* listed,
                          const std::string& published) {
    const std::string_view artifact = k_artifact_name;
    print_info(fmt::format("Downloading latest {} artifact...", artifact));
    const GetMessages messages{
        fmt::format("Cannot download {}", artifact),
        fmt::format("Download returned a non-success status for {}", artifact),
        fmt::format("Downloaded body for {} could not be read", artifact),
    };
    // The body limit comes from the index entry, capped by artifact_size_limit.
    const auto body = get_body(client, client.artifact_url(artifact), artifact_size_limit(listed), messages);
    if (!body) return body.error();

    const std::string_view bytes = body.value();
    const std::string downloaded =
        hex_encode(sha256(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    // A mismatch stops before anything is written to disk.
    if (downloaded != published) {
        return Error(fmt::format("Downloaded binary checksum mismatch. Expected {}, got {}", shown(published),
                                 shown(downloaded)));
    }

    // Written first under the temporary name, then renamed to the staged name; if the rename fails
    // the temporary file stays until the next try removes it.
    const auto temporary = write_downloaded_binary(executable, bytes);
    if (!temporary) return temporary.error();
    const auto staged = stage_binary(executable, temporary.value());
    if (!staged) return staged.error();

    print_warn("The running vorq executable is not replaced in place.");
    print_kv("Staged", staged.value());
    print_info(fmt::format("Close the current vorq process and rename the staged file over {}.",
                           fs::path(executable).filename().string()));
    write_stdout("\n");
    return {};
}

Status run_interactive(const UpdateSetup& setup, const UpdateClient& client, const std::string& executable,
                       UpdateFlags flags) {
    const std::string_view artifact = k_artifact_name;
    print_header(flags.check ? "VORQ CLI Update Check" : "VORQ CLI Auto Update");
    print_kv("Binary", executable);
    print_kv("Artifact", artifact);

    const GetMessages index_messages{
        "Cannot query downloads index",
        "Downloads index returned a non-success status",
        "Downloads index returned invalid JSON",
    };
    const auto index_text = get_body(client, client.index_url(), k_max_index_bytes, index_messages);
    if (!index_text) return index_text.error();
    const auto index = parse_downloads_index(index_text.value());
    // A body that arrived but does not parse as an index gets the same "invalid JSON" context as
    // an unreadable body.
    if (!index) return index.error().context(index_messages.unreadable);
    // An artifact missing from the index is not an error: only the size lines are skipped, and the
    // download limit falls back to the maximum.
    const RemoteFile* listed = find_remote_file(index.value(), artifact);
    if (listed != nullptr) {
        print_kv("Remote size", fmt::format("{} bytes", listed->size));
        print_kv("Remote mtime", listed->modified);
    }

    const auto published = fetch_published_checksum(client, artifact);
    if (!published) return published.error();
    const auto installed = sha256_file_hex(executable);
    if (!installed) return installed.error();
    print_kv("Installed sha", shown(installed.value()));
    print_kv("Latest sha", shown(published.value()));
    write_stdout("\n");

    // Equal digests end the run before the check and yes flags are looked at.
    if (installed.value() == published.value()) {
        print_ok("This vorq binary already matches the latest published artifact.");
        write_stdout("\n");
        return {};
    }
    print_warn("A newer published CLI artifact is available for this platform.");
    // A check only reports; it never downloads.
    if (flags.check) {
        print_info("Run `vorq update --yes` to download and replace the current binary.");
        write_stdout("\n");
        return {};
    }
    // --yes skips both the terminal test and the question.
    if (!flags.yes) {
        if (!stdin_is_terminal() || !stdout_is_terminal()) {
            return Error("Non-interactive shell detected. Re-run with `vorq update --yes` to apply the update.");
        }
        // The conditional yields a temporary copy in both branches, kept alive by the reference to
        // the end of the function; a confirm given in the setup replaces the terminal question.
        const UpdateConfirm& confirm = setup.confirm ? setup.confirm : UpdateConfirm(ask_on_terminal);
        const auto agreed = confirm("Download and replace the current vorq binary?", true);
        if (!agreed) return agreed.error();
        if (!agreed.value()) {
            print_warn("Update cancelled by operator.");
            write_stdout("\n");
            return {};
        }
    }
    return download_and_stage(client, executable, listed, published.value());
}

}  // namespace

const UpdateEndpoint& update_endpoint() { return endpoint_slot(); }

void replace_update_endpoint(UpdateEndpoint endpoint) { endpoint_slot() = std::move(endpoint); }

// The configuration is not read: the endpoint is copied from the process-wide slot and every other
// setup field keeps its UpdateSetup default.
Status run_update(const Config&, UpdateFlags flags) {
    UpdateSetup setup;
    setup.endpoint = update_endpoint();
    return run_update_with(setup, flags);
}

Status run_update_with(const UpdateSetup& setup, UpdateFlags flags) {
    // The background delay comes before any other work, including resolving the executable.
    if (flags.background) std::this_thread::sleep_for(setup.background_start_delay);
    std::string executable = setup.executable;
    // An empty executable in the setup means the path of the running process.
    if (executable.empty()) {
        auto running = current_executable_path();
        if (!running) return running.error().context("Cannot resolve current vorq executable");
        executable = std::move(running).value();
    }
    // The HTTP library is loaded before the client exists, so a load failure stops both kinds of
    // run.
    if (Status loaded = http::load_library(); !loaded) {
        return loaded.error().context("Cannot create update HTTP client");
    }
    // Background runs use their own, separate timeout.
    const UpdateClient client(setup.endpoint, flags.background ? setup.background_timeout : setup.timeout);
    if (flags.background) return run_background_check(client, executable);
    return run_interactive(setup, client, executable, flags);
}

std::size_t artifact_size_limit(const RemoteFile* listed) {
    // Listed 5,000,000 bytes under the cap gives a limit of 5,000,000; a missing entry or a size
    // above the cap gives the cap, so the cast below never narrows.
    if (listed == nullptr || listed->size > k_max_artifact_bytes) return k_max_artifact_bytes;
    return static_cast<std::size_t>(listed->size);
}

Result<std::string> sha256_file_hex(const std::string& path) {
    // O_CLOEXEC keeps the descriptor out of child programs.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return system_error(fmt::format("Cannot open {} for hashing", path), errno);
    Sha256Stream hash;
    std::array<std::uint8_t, k_hash_block_bytes> block{};
    for (;;) {
        const ssize_t n = ::read(file.get(), block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        // A read error carries only the system text, not the path.
        if (n < 0) return Error(os_error_text(errno));
        if (n == 0) break;
        hash.update(ByteView(block.data(), static_cast<std::size_t>(n)));
    }
    // An empty file hashes to the digest of zero bytes, not an error.
    return hex_encode(hash.finish());
}

Result<std::string> sibling_with_suffix(const std::string& path, std::string_view suffix) {
    const fs::path whole(path);
    const fs::path name = whole.filename();
    // A path ending in "/", "." or ".." has no usable file name and fails here; "/usr/bin/vorq"
    // keeps its folder and gains the suffix on "vorq".
    if (name.empty() || name == "." || name == "..") return Error("Current executable path has no file name");
    fs::path sibling = whole;
    sibling.replace_filename(name.string() + std::string(suffix));
    return sibling.string();
}

Result<std::string> write_downloaded_binary(const std::string& executable, std::string_view bytes) {
    auto sibling = sibling_with_suffix(executable, k_temporary_suffix);
    if (!sibling) return sibling.error();
    const std::string temporary = std::move(sibling).value();
    (void)::unlink(temporary.c_str());  // a leftover of an earlier try; whatever stays fails the create

    struct stat running {};
    // stat follows symbolic links, so the mode copied is the target file's.
    if (::stat(executable.c_str(), &running) != 0) {
        return system_error(fmt::format("Cannot read permissions from {}", executable), errno);
    }
    FileWriteOptions options;
    // The create refuses an existing entry, which is why the earlier unlink matters.
    options.existing = ExistingEntry::refuse;
    // The permission bits alone: set-user-ID and the like do not travel to a downloaded file.
    options.mode = running.st_mode & 0777;
    const auto failed = write_file_atomically(temporary, bytes, options);
    if (!failed) return temporary;
    // Each failing step gets its own message; create and place share the create message below.
    switch (failed->step) {
    case FileWriteStep::write:
        return system_error(fmt::format("Cannot write staged binary at {}", temporary), failed->code);
    case FileWriteStep::set_mode:
        return system_error(fmt::format("Cannot set executable permissions on {}", temporary), failed->code);
    case FileWriteStep::create:
    case FileWriteStep::place: break;
    }
    return system_error(fmt::format("Cannot create staged binary at {}", temporary), failed->code);
}

Result<std::string> stage_binary(const std::string& executable, const std::string& temporary) {
    auto sibling = sibling_with_suffix(executable, k_staging_suffix);
    if (!sibling) return sibling.error();
    const std::string staged = std::move(sibling).value();
    std::error_code ignored;
    fs::remove(staged, ignored);  // an older staged file; whatever stays fails the rename
    // Both names are siblings in the executable's folder, so the rename stays within one folder
    // and replaces the name in one step.
    if (::rename(temporary.c_str(), staged.c_str()) != 0) {
        return system_error(fmt::format("Cannot stage updated binary at {}", staged), errno);
    }
    // The rename itself reaches the disk with the folder.
    const fs::path folder = fs::path(staged).parent_path();
    // A bare executable name has an empty parent, which means the working folder; failures to open
    // or sync the folder are ignored and the staged path is still returned.
    const FileDescriptor directory(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) (void)::fsync(directory.get());
    return staged;
}

}  // namespace vorq

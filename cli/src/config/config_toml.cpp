// The settings document: a fixed layout built from the record alone, and its write under the
// settings lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/config_float.hpp"
#include "config/config_text.hpp"
#include "config/config_toml.hpp"
#include "file_descriptor.hpp"
#include "file_write.hpp"

namespace vorq {

namespace {

// Control here means what a plain quoted form cannot hold. Tab and line feed are left out because
// the basic forms escape tab and the multi-line forms keep line feeds as they are.
bool is_control(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }

// Three quotes in a row would end a multi-line string early, so text holding them cannot use that
// form.
bool has_run_of_three(std::string_view text, char quote) {
    return text.find(std::string(3, quote)) != std::string_view::npos;
}

// Only tab is escaped, since the basic forms that use this are chosen only for text with no
// backslash and no other control character.
std::string tabs_escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// Basic-string escapes; in the three-quote form line feeds stay and only every third quote of a
// run is escaped.
std::string fully_escaped(std::string_view text, bool multi_line) {
    std::string out;
    std::size_t quote_run = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Any other character resets the quote count. In the multi-line form, four quotes in a row
        // come out as two plain quotes, one escaped quote and one plain quote.
        if (ch != '"') quote_run = 0;
        switch (ch) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += multi_line ? "\n" : "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        case '"':
            ++quote_run;
            out += (!multi_line || quote_run % 3 == 0) ? "\\\"" : "\"";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += fmt::format("\\u{:04X}", c);
            else
                out += ch;
        }
    }
    return out;
}

// The quotes, the opening line break and the body, appended in order into one string.
std::string enclosed(std::string_view open, std::string_view opening_break, std::string_view body,
                     std::string_view close) {
    std::string out;
    out.reserve(open.size() + opening_break.size() + body.size() + close.size());
    out.append(open).append(opening_break).append(body).append(close);
    return out;
}

}  // namespace

std::string toml_string(std::string_view text) {
    bool control = false;
    bool line_feed = false;
    bool single = false;
    bool dbl = false;
    bool backslash = false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        control = control || is_control(c);
        line_feed = line_feed || ch == '\n';
        single = single || ch == '\'';
        dbl = dbl || ch == '"';
        backslash = backslash || ch == '\\';
    }
    // TOML drops a line break right after the opening three quotes, so adding one puts the body on
    // its own line and keeps any leading line feed of the text.
    const std::string_view opening_break = line_feed ? "\n" : "";
    if (!dbl && !backslash && !line_feed && !control) return enclosed("\"", "", tabs_escaped(text), "\"");
    // Example: a"b has a double quote but no single quote, line feed or control character, so it
    // becomes 'a"b'.
    if (!single && !line_feed && !control) return enclosed("'", "", text, "'");
    if (!backslash && !control && !has_run_of_three(text, '"'))
        return enclosed("\"\"\"", opening_break, tabs_escaped(text), "\"\"\"");
    if (!control && !has_run_of_three(text, '\'')) return enclosed("'''", opening_break, text, "'''");
    // Reached only for text with a control character, or with a run of three single quotes
    // together with a backslash or a run of three double quotes. A line feed keeps the multi-line
    // form so it stays a real line break.
    if (line_feed) return enclosed("\"\"\"", "\n", fully_escaped(text, true), "\"\"\"");
    return enclosed("\"", "", fully_escaped(text, false), "\"");
}

// Builds the whole document in memory. The only failure is a max_context above INT64_MAX, and then
// no text is returned.
Result<std::string> config_to_toml(const Config& config) {
    std::string out;
    const auto text = [&out](std::string_view key, std::string_view value) {
        out += fmt::format("{} = {}\n", key, toml_string(value));
    };
    const auto number = [&out](std::string_view key, std::uint64_t value) {
        out += fmt::format("{} = {}\n", key, value);
    };
    const auto header = [&out](std::string_view name) {
        // A blank line separates sections; the first header has none, so the document starts with
        // [node].
        if (!out.empty()) out += '\n';
        out += fmt::format("[{}]\n", name);
    };

    // Sections and keys come in a fixed order. websocket_port, the ombrix section and vpn_ip are
    // left out entirely when unset rather than written empty.
    header("node");
    text("rpc_host", config.node.rpc_host);
    number("rpc_port", config.node.rpc_port);
    number("p2p_port", config.node.p2p_port);
    if (config.node.websocket_port) number("websocket_port", *config.node.websocket_port);

    header("pool");
    text("host", config.pool.host);
    number("port", config.pool.port);

    header("miner");
    text("wallet", config.miner.wallet);
    text("btc_wallet", config.miner.btc_wallet);
    text("threads", config.miner.threads);
    text("backend", config.miner.backend);
    text("profile", config.miner.profile);

    header("agent");
    text("url", config.agent.url);
    text("model", config.agent.model);

    if (config.ombrix) {
        const OmbrixConfig& ombrix = *config.ombrix;
        // A TOML integer is a signed 64-bit value.
        if (ombrix.max_context > static_cast<std::uint64_t>(INT64_MAX)) return Error("out-of-range value for u64 type");
        header("ombrix");
        text("model_path", ombrix.model_path);
        text("backend", ombrix.backend);
        text("device", ombrix.device);
        number("port", ombrix.port);
        number("max_context", ombrix.max_context);
        // Floats go through float_for_toml, since the number writer takes only unsigned integers.
        out += "temperature = " + float_for_toml(static_cast<double>(ombrix.temperature)) + "\n";
        out += "top_p = " + float_for_toml(static_cast<double>(ombrix.top_p)) + "\n";
    }

    header("deploy");
    text("default_server", config.deploy.default_server);
    text("ssh_key", config.deploy.ssh_key);
    text("ssh_user", config.deploy.ssh_user);

    header("bridge");
    number("port", config.bridge.port);

    header("dao");
    number("port", config.dao.port);

    header("cli");
    out += config.cli.auto_update_check ? "auto_update_check = true\n" : "auto_update_check = false\n";

    // Both topology hosts share one layout, so one loop writes [topology.core] and then
    // [topology.edge] through pointers into the record.
    for (const auto& [name, host] :
         {std::pair<std::string_view, const TopologyHostConfig*>{"topology.core", &config.topology.core},
          {"topology.edge", &config.topology.edge}}) {
        header(name);
        text("rpc_host", host->rpc_host);
        number("rpc_port", host->rpc_port);
        number("p2p_port", host->p2p_port);
        text("pool_host", host->pool_host);
        number("pool_port", host->pool_port);
        if (host->vpn_ip) text("vpn_ip", *host->vpn_ip);
    }
    return out;
}

namespace {

Error os_error(int error_number) { return Error(os_error_text(error_number)); }

// The longest pause between two tries of a held lock.
constexpr std::chrono::milliseconds k_lock_retry_pause{25};

Error lock_failure(const std::string& lock_path, std::string cause) {
    return Error(fmt::format("Cannot lock the settings: {}", lock_path), {std::move(cause)});
}

// Opens (creating it owner-only) the lock file and takes its exclusive lock, trying again with
// short pauses until `wait` has passed. The lock is held while the returned descriptor is open.
Result<FileDescriptor> lock_settings(const std::string& lock_path, std::chrono::milliseconds wait) {
    // O_NOFOLLOW refuses a symbolic link at the lock path, and O_NONBLOCK keeps the open itself
    // from waiting. Mode 0600 applies only when the file is created.
    FileDescriptor holder(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    const int fd = holder.get();
    if (fd < 0) return lock_failure(lock_path, os_error_text(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) return lock_failure(lock_path, os_error_text(errno));
    // Only a regular file is accepted as the lock, so a FIFO or device at that path is reported
    // rather than locked.
    if (!S_ISREG(info.st_mode)) return lock_failure(lock_path, fmt::format("{} is not a regular file", lock_path));

    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Pauses double from 1 ms up to 25 ms and are cut to the time left. With a 100 ms wait, the
    // tries come at about 0, 1, 3, 7, 15, 31, 56, 81 and 100 ms.
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return holder;
        // An interrupted call is tried again at once, without a pause.
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return lock_failure(lock_path, os_error_text(errno));
        const auto now = std::chrono::steady_clock::now();
        // The deadline is checked only after a failed try, so even a zero wait makes one attempt.
        if (now >= deadline) {
            return Error(fmt::format("Cannot lock the settings: {} is held by another process (waited {} ms)",
                                     lock_path, wait.count()));
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, k_lock_retry_pause);
    }
}

}  // namespace

// Steps run in a fixed order: directory, lock, produce, document, write. Any failure returns at
// once, and a failed produce or document leaves the settings file untouched.
Status save_config(const ConfigProducer& produce, std::chrono::milliseconds lock_wait) {
    Result<std::string> path = config_path();
    if (!path) return std::move(path).error();
    const std::filesystem::path target(*path);

    std::error_code ec;
    if (target.has_parent_path()) {
        // An existing directory is not an error; ec is set only when creation fails.
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return os_error(ec.value());
    }

    // Held from the read inside `produce` to the rename, so no other change comes between them.
    Result<std::string> lock_path = config_lock_path();
    if (!lock_path) return std::move(lock_path).error();
    auto lock = lock_settings(*lock_path, lock_wait);
    if (!lock) return std::move(lock).error();

    Result<Config> config = produce();
    if (!config) return std::move(config).error();
    Result<std::string> document = config_to_toml(*config);
    if (!document) return std::move(document).error();

    FileWriteOptions options;
    options.existing = ExistingEntry::replace;
    // A settings file reached through a link is replaced where the link points, so the link stays.
    options.link = TargetLink::write_through;
    options.keep_existing_mode = true;
    // write_file_atomically yields nothing on success and a failure holding an errno value
    // otherwise.
    if (const auto failed = write_file_atomically(target, *document, options)) {
        // Links that lead back to themselves: the path tells which settings file it is.
        if (failed->code == ELOOP) return Error(fmt::format("{}: {}", *path, os_error_text(ELOOP)));
        return os_error(failed->code);
    }
    return {};
}

// The producer returns a copy of the given record, so it is written as is, with no re-read under
// the lock.
Status save_config(const Config& config, std::chrono::milliseconds lock_wait) {
    return save_config([&config]() -> Result<Config> { return config; }, lock_wait);
}

}  // namespace vorq

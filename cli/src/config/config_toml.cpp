// The settings document: a fixed layout built from the record alone, and its atomic write.
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/config_float.hpp"
#include "config/config_text.hpp"
#include "config/config_toml.hpp"

namespace vorq {

namespace {

bool is_control(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }

bool has_run_of_three(std::string_view text, char quote) {
    return text.find(std::string(3, quote)) != std::string_view::npos;
}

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
    const std::string_view opening_break = line_feed ? "\n" : "";
    if (!dbl && !backslash && !line_feed && !control) return enclosed("\"", "", tabs_escaped(text), "\"");
    if (!single && !line_feed && !control) return enclosed("'", "", text, "'");
    if (!backslash && !control && !has_run_of_three(text, '"'))
        return enclosed("\"\"\"", opening_break, tabs_escaped(text), "\"\"\"");
    if (!control && !has_run_of_three(text, '\'')) return enclosed("'''", opening_break, text, "'''");
    if (line_feed) return enclosed("\"\"\"", "\n", fully_escaped(text, true), "\"\"\"");
    return enclosed("\"", "", fully_escaped(text, false), "\"");
}

Result<std::string> config_to_toml(const Config& config) {
    std::string out;
    const auto text = [&out](std::string_view key, std::string_view value) {
        out += fmt::format("{} = {}\n", key, toml_string(value));
    };
    const auto number = [&out](std::string_view key, std::uint64_t value) {
        out += fmt::format("{} = {}\n", key, value);
    };
    const auto header = [&out](std::string_view name) {
        if (!out.empty()) out += '\n';
        out += fmt::format("[{}]\n", name);
    };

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

// Writes all of `data` to `fd`; an errno value on failure.
int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Creates a fresh temporary file beside `target` (mode 0666 less the umask); its fd and path.
int create_temporary(const std::filesystem::path& target, std::string& temp_path) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp_path =
            (target.parent_path() / fmt::format(".{}.{:08x}.tmp", target.filename().string(), entropy())).string();
        const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

Status save_config(const Config& config) {
    Result<std::string> path = config_path();
    if (!path) return std::move(path).error();
    std::filesystem::path target(*path);

    std::error_code ec;
    if (target.has_parent_path()) {
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return os_error(ec.value());
    }

    Result<std::string> document = config_to_toml(config);
    if (!document) return std::move(document).error();

    // A settings file reached through a link is replaced where the link points, so the link stays.
    struct stat link_info {};
    if (::lstat(target.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;

    std::string temp_path;
    const int fd = create_temporary(target, temp_path);
    if (fd < 0) return os_error(errno);
    int failure = 0;
    if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) failure = errno;
    if (failure == 0) failure = write_all(fd, *document);
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temp_path.c_str(), target.c_str()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(temp_path.c_str());
        return os_error(failure);
    }

    // Make the rename itself durable; a failure here leaves a complete file either way.
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

}  // namespace vorq

// `vorq start` and `vorq logs` through a real OpenSSH client and server on 127.0.0.1, to prove the
// argument lists and remote command lines survive a real `ssh`: the server is the test's own sshd
// (throw-away host and user keys, its own configuration, a free loopback port), the client is
// /usr/bin/ssh, and a recording `docker` stands on the server side's PATH.
//
// OpenSSH reads the user's client configuration from the password database's home directory, not
// from HOME, so the `ssh` that vorq finds first on PATH records vorq's argument list and runs
// /usr/bin/ssh with `-F` (the port, the known-hosts file, batch mode) ahead of those arguments.
// The server runs every session through a recording wrapper (ForceCommand) that hands the original
// command line to bash; bash maps the stack's fixed directory on the edge host onto a temporary
// one, so the line runs as written without touching the machine outside the test's folders. (bash
// runs with --norc: started by sshd it would read ~/.bashrc in place of BASH_ENV.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ops_env.hpp"

extern char** environ;

namespace vorq::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* k_sshd = "/usr/sbin/sshd";
constexpr const char* k_ssh = "/usr/bin/ssh";
constexpr const char* k_ssh_keygen = "/usr/bin/ssh-keygen";
// How long the server may take to listen; polled, not slept.
constexpr auto k_server_start_limit = std::chrono::seconds(10);

std::uint16_t free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool accepts_connections(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::string slurp(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The test's own sshd, stopped (by its process id) when the object goes.
class LoopbackSshServer {
public:
    LoopbackSshServer() { m_unusable = start(); }

    ~LoopbackSshServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    LoopbackSshServer(const LoopbackSshServer&) = delete;
    LoopbackSshServer& operator=(const LoopbackSshServer&) = delete;

    // Why the server cannot serve this test, or empty when it can.
    const std::string& unusable() const { return m_unusable; }
    const std::string& user() const { return m_user; }
    std::string user_key() const { return (m_dir.path() / "user_key").string(); }
    std::string client_config() const { return (m_dir.path() / "ssh_config").string(); }
    std::string log() const { return slurp(m_dir.path() / "sshd.log"); }
    const fs::path& stack_dir() const { return m_stack; }
    // The server side: the session wrapper and the recording `docker`.
    FakeBin& remote() { return m_remote; }

private:
    // Starts the server; why it cannot serve, or nothing when it listens.
    std::string start() {
        const passwd* user = ::getpwuid(::geteuid());
        if (user == nullptr) return std::string("no user name for this process");
        m_user = user->pw_name;
        if (!fs::exists(k_sshd) || !fs::exists(k_ssh) || !fs::exists(k_ssh_keygen))
            return std::string("OpenSSH client or server not installed");
        // As root, sshd wants its privilege separation folder, which the system normally creates at
        // boot (the package's tmpfiles rule); a container may not have it.
        if (::geteuid() == 0 && !fs::exists("/run/sshd")) {
            std::error_code error;
            fs::create_directories("/run/sshd", error);
            if (error) return "cannot create /run/sshd: " + error.message();
            ::chmod("/run/sshd", 0755);
        }
        for (const char* key : {"host_key", "user_key"}) {
            RunOptions options;
            options.args = {"-q", "-t", "ed25519", "-N", "", "-C", "vorq-test", "-f", (m_dir.path() / key).string()};
            const RunResult r = run_program(k_ssh_keygen, options);
            if (r.code != 0) return "ssh-keygen failed: " + r.err;
        }
        fs::copy_file(m_dir.path() / "user_key.pub", m_dir.path() / "authorized_keys");

        m_remote.add("remote-shell", 0, "",
                     "export PATH='" + m_remote.dir() + "':\"$PATH\" BASH_ENV='" + (m_dir.path() / "bash_env").string() +
                         "'\nexec /bin/bash --norc -c \"$SSH_ORIGINAL_COMMAND\"");
        m_stack = m_dir.path() / "stack";
        fs::create_directories(m_stack);
        m_dir.write("bash_env", "cd() { if [ \"$1\" = /root/vorq-2.9.6/docker ]; then builtin cd '" + m_stack.string() +
                                    "'; else builtin cd \"$@\"; fi; }\n");

        m_port = free_loopback_port();
        const std::string dir = m_dir.str();
        m_dir.write("sshd_config", "Port " + std::to_string(m_port) + "\nListenAddress 127.0.0.1\nHostKey " + dir +
                                       "/host_key\nAuthorizedKeysFile " + dir + "/authorized_keys\nPidFile " + dir +
                                       "/sshd.pid\nUsePAM no\nStrictModes no\nPasswordAuthentication no\n"
                                       "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                                       "ForceCommand " + m_remote.dir() + "/remote-shell\n");
        m_dir.write("ssh_config", "Host 127.0.0.1\n  Port " + std::to_string(m_port) + "\n  UserKnownHostsFile " + dir +
                                      "/known_hosts\n  StrictHostKeyChecking accept-new\n  BatchMode yes\n"
                                      "  IdentitiesOnly yes\n  LogLevel ERROR\n");

        const std::string log = (m_dir.path() / "sshd.log").string();
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const std::string config = (m_dir.path() / "sshd_config").string();
        std::vector<std::string> words{k_sshd, "-D", "-e", "-f", config};
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawn(&m_pid, k_sshd, &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            m_pid = -1;
            return std::string("cannot start sshd");
        }
        const auto deadline = std::chrono::steady_clock::now() + k_server_start_limit;
        while (!accepts_connections(m_port)) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return "sshd ended at once: " + slurp(log);
            }
            if (std::chrono::steady_clock::now() > deadline) return "sshd does not listen: " + slurp(log);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    TempDir m_dir;
    FakeBin m_remote;
    fs::path m_stack;
    std::string m_user;
    std::string m_unusable;
    std::uint16_t m_port = 0;
    pid_t m_pid = -1;
};

TEST(RealSsh, StartAndLogsReachTheRemoteDockerAsWritten) {
    LoopbackSshServer server;
    if (!server.unusable().empty()) GTEST_SKIP() << "sshd cannot run here: " << server.unusable();
    server.remote().add("docker", 0, "remote docker ran\n");

    FakeBin client;
    client.add("ssh", 0, "", std::string("exec ") + k_ssh + " -F '" + server.client_config() + "' \"$@\"");
    {
        // The server accepts the client before vorq is asked anything: else this machine cannot
        // serve the test (an account that sshd refuses, for one).
        RunOptions options;
        options.args = {"-F", server.client_config(), "-i", server.user_key(), server.user() + "@127.0.0.1", "true"};
        const RunResult probe = run_program(k_ssh, options);
        if (probe.code != 0) GTEST_SKIP() << "sshd refuses this machine's user: " << probe.err << server.log();
    }

    Config config = ops_config();
    config.deploy.ssh_user = server.user();
    config.deploy.ssh_key = server.user_key();
    const OpsHome home(config);
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string line;                   // after the compose prefix, as the server received it
        std::vector<std::string> docker;    // after "compose", "-f", the compose file
        bool terminal;
    };
    const Case cases[] = {
        {{"start"}, header("Starting all"), "up -d", {"up", "-d"}, false},
        {{"restart"}, header("Restarting all"), "restart ", {"restart"}, false},
        {{"logs"}, info("Tailing logs for node (Ctrl+C to stop)"), "logs -f --tail=50 core",
         {"logs", "-f", "--tail=50", "core"}, true},
        {{"logs", "monitoring"}, info("Tailing logs for monitoring (Ctrl+C to stop)"),
         "logs -f --tail=50 prometheus grafana node-exporter redis-exporter alertmanager",
         {"logs", "-f", "--tail=50", "prometheus", "grafana", "node-exporter", "redis-exporter", "alertmanager"}, true},
    };
    for (const Case& c : cases) {
        const RunResult r = run_ops(home, client, {c.args, {}, {}});
        EXPECT_EQ(r.code, 0) << r.err << server.log();
        EXPECT_EQ(r.out, c.out + "remote docker ran\n");
    }

    const auto sent = client.args("ssh");
    auto sessions = server.remote().calls("remote-shell");
    sessions.erase(sessions.begin());  // the test's own first contact
    const auto dockers = server.remote().calls("docker");
    ASSERT_EQ(sent.size(), std::size(cases));
    ASSERT_EQ(sessions.size(), std::size(cases));
    ASSERT_EQ(dockers.size(), std::size(cases));
    const std::string destination = server.user() + "@127.0.0.1";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string line = std::string(k_prefix) + c.line;
        std::vector<std::string> expected{"-i", server.user_key()};
        if (c.terminal) expected.emplace_back("-t");
        expected.push_back(destination);
        expected.push_back(line);
        EXPECT_EQ(sent[i], expected);
        EXPECT_EQ(sessions[i].env.at("SSH_ORIGINAL_COMMAND"), line);
        std::vector<std::string> docker{"compose", "-f", "docker-compose.v3-mainnet.yml"};
        docker.insert(docker.end(), c.docker.begin(), c.docker.end());
        EXPECT_EQ(dockers[i].args, docker);
        EXPECT_EQ(fs::path(dockers[i].cwd), server.stack_dir());
    }

    // A remote compose that fails makes the command fail, through the remote status ssh hands back.
    server.remote().add("docker", 3);
    const RunResult failed = run_ops(home, client, {{"stop", "core"}, {}, {}});
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.out, header("Stopping core"));
    EXPECT_EQ(failed.err, "Error: remote command on " + destination + " failed (exit status 3)\n");
    EXPECT_EQ(server.remote().calls("docker").back().args,
              (std::vector<std::string>{"compose", "-f", "docker-compose.v3-mainnet.yml", "stop", "core"}));
}

}  // namespace
}  // namespace vorq::test

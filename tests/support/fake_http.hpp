// Test support: a fake HTTP service on 127.0.0.1 (cpp-httplib on its own thread) with settable
// replies per method and path and a record of every request; and two plain TCP ports on loopback,
// one that refuses connections and one that accepts them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vorq::test {

class FakeHttpServer {
public:
    // What a route answers: Reply(200, R"({"ok":true})"), Reply(503), Reply(200, "{}").with_delay(10s).
    struct Reply {
        int status = 200;
        std::string body;
        std::string content_type = "application/json";
        std::vector<std::pair<std::string, std::string>> headers;  // extra reply headers
        // Wait before answering; cut short when the server stops.
        std::chrono::milliseconds delay{0};

        Reply() = default;
        explicit Reply(int status_code, std::string reply_body = {}, std::string type = "application/json")
            : status(status_code), body(std::move(reply_body)), content_type(std::move(type)) {}

        Reply with_delay(std::chrono::milliseconds wait) const {
            Reply copy = *this;
            copy.delay = wait;
            return copy;
        }
        Reply with_header(std::string name, std::string value) const {
            Reply copy = *this;
            copy.headers.emplace_back(std::move(name), std::move(value));
            return copy;
        }
    };

    struct Request {
        std::string method;
        std::string path;    // as sent, without the query
        std::string target;  // as sent, with the query
        std::string body;
        std::multimap<std::string, std::string> headers;  // names in lower case

        // First value of header `name` (any case), or "".
        std::string header(std::string_view name) const;
    };

    // Binds an ephemeral port on 127.0.0.1 and serves from its own thread; throws
    // std::runtime_error when it cannot. Requests without a reply set get 404 with an empty body.
    FakeHttpServer();
    // The same on the fixed port `port` of 127.0.0.1 (0: an ephemeral one), never shared with
    // another listener; throws std::runtime_error when the port is taken.
    explicit FakeHttpServer(std::uint16_t port);

    // The certificate and private key (PEM files) an HTTPS fake presents.
    struct TlsFiles {
        std::string certificate;
        std::string private_key;
    };
    // An HTTPS fake on an ephemeral port of 127.0.0.1 presenting `tls`.
    explicit FakeHttpServer(const TlsFiles& tls);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:{port}", or "https://..." for an HTTPS fake.
    std::string base_url() const;

    // From now on, `method` requests whose path (as sent, without the query) is `path` get `reply`.
    void route(const std::string& method, const std::string& path, Reply reply);

    // Every request received so far, in order of arrival.
    std::vector<Request> requests() const;

    // Ends every delay now, waiting ones and later ones: replies go out at once from here on.
    void end_delays();

private:
    FakeHttpServer(std::unique_ptr<httplib::Server> server, std::uint16_t port);
    void handle(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::Server> m_server;
    std::uint16_t m_port = 0;
    bool m_tls = false;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopping_cv;
    bool m_stopping = false;
    bool m_delays_ended = false;
    std::map<std::pair<std::string, std::string>, Reply> m_routes;
    std::vector<Request> m_requests;
};

// A TCP port on 127.0.0.1 that refuses every connection while the object lives (bound, never
// listening, so no other program can take it meanwhile).
class ClosedLoopbackPort {
public:
    ClosedLoopbackPort();
    ~ClosedLoopbackPort();
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// A TCP port on 127.0.0.1 that accepts connections (the kernel completes them; nothing is read).
// With a backlog of 0 the kernel queues one connection and then leaves further ones hanging, which
// gives connect time-outs without leaving loopback.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 16);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

}  // namespace vorq::test

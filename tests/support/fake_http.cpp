#include "fake_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <httplib.h>

namespace vorq::test {
namespace {

// Casts to unsigned char before std::tolower, because a negative char value would be outside its
// allowed range; only single bytes are lowered.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A TCP socket bound to an ephemeral port of 127.0.0.1; listening when `listen_backlog` >= 0.
int bound_loopback_socket(int listen_backlog, std::uint16_t& port) {
    // Port 0 in the address lets the kernel choose a free port; getsockname below reads back which
    // one it picked.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    // A negative backlog skips listen(), leaving a socket that is bound but refuses connections;
    // any failing step closes the descriptor and throws.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        (listen_backlog >= 0 && ::listen(fd, listen_backlog) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is saved before close(), which could overwrite it.
        const std::string reason = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("loopback socket: " + reason);
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

std::string FakeHttpServer::Request::header(std::string_view name) const {
    // Request header names are stored in lower case, so the queried name is lowered too and the
    // lookup ignores case; a missing header gives an empty string.
    const auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

// Port 0 selects the ephemeral-port branch of the private constructor.
FakeHttpServer::FakeHttpServer() : FakeHttpServer(0) {}

FakeHttpServer::FakeHttpServer(std::uint16_t fixed_port) : FakeHttpServer(std::make_unique<httplib::Server>(), fixed_port) {}

// The certificate and key paths go to the TLS server here; whether they loaded is checked in the
// delegated constructor.
FakeHttpServer::FakeHttpServer(const TlsFiles& tls)
    : FakeHttpServer(std::make_unique<httplib::SSLServer>(tls.certificate.c_str(), tls.private_key.c_str()), 0) {
}

FakeHttpServer::FakeHttpServer(std::unique_ptr<httplib::Server> server, std::uint16_t fixed_port)
    : m_server(std::move(server)) {
    // The TLS case is detected by the runtime type of the server; an SSLServer whose files did not
    // load reports is_valid() false and is refused at once.
    if (auto* tls = dynamic_cast<httplib::SSLServer*>(m_server.get())) {
        if (!tls->is_valid()) throw std::runtime_error("fake HTTPS server: unusable certificate or key");
        m_tls = true;
    }
    // Every method is registered with the pattern ".*", so the library matches any path and all
    // routing happens in handle() against m_routes.
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Patch(".*", handler);
    m_server->Delete(".*", handler);
    m_server->Options(".*", handler);

    // bind_to_any_port returns the chosen port, or a value of 0 or less on failure.
    if (fixed_port == 0) {
        const int port = m_server->bind_to_any_port("127.0.0.1");
        if (port <= 0) throw std::runtime_error("fake HTTP server: cannot bind 127.0.0.1");
        m_port = static_cast<std::uint16_t>(port);
    } else {
        // The library's default shares the port (SO_REUSEPORT), which would let two servers listen
        // on one fixed port at once.
        m_server->set_socket_options([](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        });
        if (!m_server->bind_to_port("127.0.0.1", fixed_port))
            throw std::runtime_error("fake HTTP server: cannot bind 127.0.0.1:" + std::to_string(fixed_port));
        m_port = fixed_port;
    }
    // listen_after_bind blocks in the accept loop on this thread until stop() is called.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs, so wait for it before going on.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every millisecond for up to 10 seconds.
    while (!m_server->is_running()) {
        if (std::chrono::steady_clock::now() > give_up) {
            std::terminate();  // the thread cannot be stopped or joined
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// m_stopping is set under the mutex and waiters are notified before stop(), so a handler waiting
// out a delay returns at once instead of holding its connection for the rest of the delay.
FakeHttpServer::~FakeHttpServer() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopping_cv.notify_all();
    m_server->stop();
    m_thread.join();
}

std::string FakeHttpServer::base_url() const {
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port);
}

void FakeHttpServer::route(const std::string& method, const std::string& path, Reply reply) {
    const std::lock_guard lock(m_mutex);
    // A later call for the same method and path replaces the earlier reply.
    m_routes[{method, path}] = std::move(reply);
}

std::vector<FakeHttpServer::Request> FakeHttpServer::requests() const {
    const std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so the caller can read it while the server thread keeps
    // appending.
    return m_requests;
}

// m_delays_ended is never reset, so delays of later requests see the predicate true and end
// immediately too.
void FakeHttpServer::end_delays() {
    {
        const std::lock_guard lock(m_mutex);
        m_delays_ended = true;
    }
    m_stopping_cv.notify_all();
}

void FakeHttpServer::handle(const httplib::Request& request, httplib::Response& response) {
    Request record;
    record.method = request.method;
    record.target = request.target;
    // find returns npos when there is no '?', and substr then keeps the whole target.
    record.path = request.target.substr(0, request.target.find('?'));
    record.body = request.body;
    for (const auto& [name, value] : request.headers) record.headers.emplace(lower(name), value);

    // A unique_lock, because wait_for below must release and retake the mutex.
    std::unique_lock lock(m_mutex);
    // Recorded before the route lookup, so requests answered with 404 appear in requests() as
    // well.
    m_requests.push_back(record);
    const auto found = m_routes.find({record.method, record.path});
    if (found == m_routes.end()) {
        response.status = 404;
        return;
    }
    // The reply is copied, so a route() call made while this handler waits (the mutex is released
    // during the wait) cannot change the answer already chosen.
    const Reply reply = found->second;
    if (reply.delay.count() > 0) {
        // Returns after the delay or as soon as the server stops or end_delays() is called,
        // whichever comes first.
        m_stopping_cv.wait_for(lock, reply.delay, [this] { return m_stopping || m_delays_ended; });
        // When stopping, the response is left as the library's default and nothing from the route
        // is set.
        if (m_stopping) return;
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    response.set_content(reply.body, reply.content_type.c_str());
}

ClosedLoopbackPort::ClosedLoopbackPort() {
    // Backlog -1: bound but never listening, so connections to this port are refused while the
    // port stays taken.
    m_fd = bound_loopback_socket(-1, m_port);
}

ClosedLoopbackPort::~ClosedLoopbackPort() {
    ::close(m_fd);
}

LoopbackListener::LoopbackListener(int backlog) {
    // Listening with the given backlog; nothing ever calls accept on it.
    m_fd = bound_loopback_socket(backlog, m_port);
}

LoopbackListener::~LoopbackListener() {
    ::close(m_fd);
}

}  // namespace vorq::test

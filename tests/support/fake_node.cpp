// Fake node: an Asio coroutine server on its own thread. The script and the records are shared
// with the test thread under one mutex; the live connections belong to the server thread.
#include "fake_node.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <asio.hpp>

namespace vorq::test {

namespace {

using asio::ip::tcp;
using Json = nlohmann::json;

// Cap on the bytes read while looking for the request's LF: 1 << 20, that is 1048576. A longer
// line without an LF ends the read with an error, and serve then records whatever the buffer holds
// as the line.
constexpr std::size_t k_max_request_bytes = 1 << 20;

// The error member given to any method the script has no entry for. reply_for wraps it with
// FakeReply::error, so it goes out with the request's id and jsonrpc "2.0" like any scripted
// error.
Json method_not_found() { return Json{{"code", -32601}, {"message", "Method not found"}}; }

}  // namespace

// ---- FakeReply ----

FakeReply FakeReply::result(Json value) {
    // Each factory starts from a default reply and sets only the body kind and its payload. The
    // defaults are the request's id, jsonrpc "2.0", no blank lines and no extra text. The with_
    // and without_ modifiers then adjust the envelope and the framing.
    FakeReply r;
    r.m_body = Body::Result;
    r.m_value = std::move(value);
    return r;
}

FakeReply FakeReply::error(Json member) {
    FakeReply r;
    r.m_body = Body::Error;
    r.m_value = std::move(member);
    return r;
}

// The text is kept unparsed and spliced into the line by render, so bytes the JSON library would
// reject or replace reach the client exactly as given.
FakeReply FakeReply::result_text(std::string json_text) {
    FakeReply r;
    r.m_body = Body::ResultText;
    r.m_text = std::move(json_text);
    return r;
}

// For Raw, render ignores the envelope but still writes any blank lines first, and the trailing
// text and next line after. It adds no LF.
FakeReply FakeReply::raw(std::string bytes) {
    FakeReply r;
    r.m_body = Body::Raw;
    r.m_text = std::move(bytes);
    return r;
}

// m_size counts the whole line, LF included; render turns it into a number of padding spaces.
FakeReply FakeReply::line_of_size(std::size_t bytes) {
    FakeReply r;
    r.m_body = Body::Sized;
    r.m_size = bytes;
    return r;
}

// Clears an earlier without_id, so whichever of the two is called last wins.
FakeReply& FakeReply::with_id(Json id) {
    m_id = std::move(id);
    m_drop_id = false;
    return *this;
}

// m_id is left as it was; render checks m_drop_id first, so the id member is omitted whatever id
// was set.
FakeReply& FakeReply::without_id() {
    m_drop_id = true;
    return *this;
}

// Clears an earlier without_jsonrpc; the value may be any JSON, not only a string.
FakeReply& FakeReply::with_jsonrpc(Json version) {
    m_jsonrpc = std::move(version);
    m_drop_jsonrpc = false;
    return *this;
}

FakeReply& FakeReply::without_jsonrpc() {
    m_drop_jsonrpc = true;
    return *this;
}

// The blank text is written count times before the reply; a count of zero or less writes none.
FakeReply& FakeReply::with_blank_lines(int count, std::string blank) {
    m_blank_count = count;
    m_blank = std::move(blank);
    return *this;
}

// Goes after the JSON and before the LF, so it stays on the reply line. For Sized it adds to the
// requested length.
FakeReply& FakeReply::with_trailing(std::string text) {
    m_trailing = std::move(text);
    return *this;
}

// Written after the LF, so the client sees bytes beyond the reply line, for example a second JSON
// line.
FakeReply& FakeReply::with_next_line(std::string line) {
    m_next_line = std::move(line);
    return *this;
}

// Builds the bytes in a fixed order: blank lines, then the body, then the trailing text, then the
// LF (except for Raw), then the next line.
std::string FakeReply::render(const Json& request_id) const {
    std::string out;
    for (int i = 0; i < m_blank_count; ++i) out += m_blank;

    Json envelope = Json::object();
    // A fixed id from with_id overrides request_id. request_id is null when the request had no id,
    // so the reply then carries "id":null.
    if (!m_drop_id) envelope["id"] = m_id ? *m_id : request_id;
    if (!m_drop_jsonrpc) envelope["jsonrpc"] = m_jsonrpc;
    // Indent -1 gives the compact one-line form. The replace handler writes U+FFFD for invalid
    // UTF-8 in strings instead of throwing, so rendering a scripted value does not throw. Object
    // members come out in key order: error, id, jsonrpc, result.
    const auto dump = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };

    switch (m_body) {
        case Body::Result:
            envelope["result"] = m_value;
            out += dump(envelope);
            break;
        case Body::Error:
            envelope["error"] = m_value;
            out += dump(envelope);
            break;
        case Body::ResultText: {
            // "result" sorts after every other member, so it goes last.
            std::string text = dump(envelope);
            // Drops the closing brace so the raw result can be appended. For example,
            // {"id":1,"jsonrpc":"2.0"} becomes {"id":1,"jsonrpc":"2.0","result":<text>}. With both
            // id and jsonrpc dropped, "{}" becomes "{", whose size is 1, so no comma is added.
            text.pop_back();
            if (text.size() > 1) text += ',';
            text += "\"result\":" + m_text + "}";
            out += text;
            break;
        }
        case Body::Raw: out += m_text; break;
        case Body::Sized: {
            envelope["result"] = "sized";
            const std::string text = dump(envelope);
            out += text;
            // Pads so that JSON + spaces + LF is exactly m_size. For a 40-byte JSON and m_size
            // 100, that is 100 - 40 - 1 = 59 spaces. When m_size is at most the JSON size plus 1,
            // no padding is added and the line is the bare JSON.
            out.append(m_size > text.size() + 1 ? m_size - text.size() - 1 : 0, ' ');
            break;
        }
    }
    out += m_trailing;
    // Only Raw goes without the LF; every other body ends its line here.
    if (m_body != Body::Raw) out += '\n';
    out += m_next_line;
    return out;
}

// ---- FakeNode ----

struct FakeNode::Impl {
    // Each accepted connection has its own socket and timer on the shared io_context. Stall waits
    // on the timer forever and Trickle uses it for the gaps between bytes; the destructor cancels
    // it to wake either of them.
    struct Connection {
        explicit Connection(asio::io_context& io) : socket(io), timer(io) {}
        tcp::socket socket;
        asio::steady_timer timer;
    };

    // The concurrency hint of 1 matches the single server thread that runs it. The members marked
    // server-thread-only need no lock.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    std::thread thread;
    // Set in the constructor before the server thread starts and never changed after, so port()
    // reads it without the mutex.
    std::uint16_t port = 0;

    mutable std::mutex mutex;  // guards the members below
    std::map<std::string, FakeReply> script;
    // Behaviours taken one per connection, front first, by next_behaviour. The behaviour member is
    // the fallback once the queue is empty.
    std::deque<FakeConnection> queued;
    FakeConnection behaviour = FakeConnection::Answer;
    std::chrono::milliseconds trickle_interval{10};
    std::vector<Request> requests;
    // Counts every connection that reached serve, including those that sent nothing and so left no
    // record in requests.
    std::size_t connections = 0;

    // Server thread only.
    bool stopping = false;
    // Holds each connection being served, so the destructor can close its socket and cancel its
    // timer. Forget in serve removes it.
    std::set<std::shared_ptr<Connection>> live;

    // Called once at the start of each connection. It counts the connection and takes the next
    // queued behaviour or, if none is queued, the default.
    FakeConnection next_behaviour() {
        const std::lock_guard lock(mutex);
        ++connections;
        if (queued.empty()) return behaviour;
        const FakeConnection b = queued.front();
        queued.pop_front();
        return b;
    }

    // Copies the reply and renders it under the lock, since the test thread may replace script
    // entries meanwhile. An unscripted method gets the Method-not-found error; this includes the
    // empty method of an unparsable line.
    std::string reply_for(const std::string& method, const Json& id) {
        const std::lock_guard lock(mutex);
        const auto it = script.find(method);
        const FakeReply reply = it != script.end() ? it->second : FakeReply::error(method_not_found());
        return reply.render(id);
    }

    // A fresh Connection per accept, so each socket has its own timer. The loop ends once the
    // destructor has set stopping or closed the acceptor. Any other accept error is skipped and
    // the loop accepts again.
    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto connection = std::make_shared<Connection>(io);
            std::error_code ec;
            co_await acceptor.async_accept(connection->socket, asio::redirect_error(asio::use_awaitable, ec));
            if (stopping || ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
            if (ec) continue;
            // Inserted before serve is spawned, so a stop posted meanwhile still finds the
            // connection.
            live.insert(connection);
            // The accept time is taken here and handed to serve. The completion handler drops any
            // exception, so a throwing serve does not escape io.run.
            asio::co_spawn(io, serve(connection, std::chrono::steady_clock::now()), [](std::exception_ptr) {});
        }
    }

    asio::awaitable<void> serve(std::shared_ptr<Connection> connection, std::chrono::steady_clock::time_point accepted_at) {
        // Removes the connection from live on every exit of the coroutine, including each
        // co_return below. It runs on the server thread, so live needs no lock.
        struct Forget {
            Impl& impl;
            std::shared_ptr<Connection> c;
            ~Forget() { impl.live.erase(c); }
        } forget{*this, connection};
        auto& socket = connection->socket;
        // The behaviour is picked before reading, so the order in which connections arrive decides
        // which queued behaviour each gets.
        const FakeConnection behaviour = next_behaviour();

        std::string buffer;
        std::error_code ec;
        // n counts up to and including the first LF. The buffer may already hold bytes after it;
        // those are not recorded.
        const std::size_t n = co_await asio::async_read_until(
            socket, asio::dynamic_buffer(buffer, k_max_request_bytes), '\n', asio::redirect_error(asio::use_awaitable, ec));
        // After the destructor has closed the socket, nothing is recorded or sent.
        if (stopping) co_return;
        Request request;
        // On success the line keeps bytes through the first LF only; on an error it keeps all
        // bytes read. For example, "a\nb" read in one chunk gives n = 2 and line "a\n". A peer
        // that closes without an LF gives its partial text.
        request.line = buffer.substr(0, ec ? buffer.size() : n);
        request.accepted_at = accepted_at;
        std::string_view body = request.line;
        if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
        // Parsing without exceptions: invalid text yields a discarded value, which is_object
        // rejects. The method then stays empty and the id stays null.
        const Json parsed = Json::parse(body, nullptr, false);
        if (parsed.is_object()) {
            if (auto m = parsed.find("method"); m != parsed.end() && m->is_string()) request.method = m->get<std::string>();
            if (auto i = parsed.find("id"); i != parsed.end()) request.id = *i;
        }
        // An empty line means the peer sent nothing; it is still counted in connections but not
        // recorded.
        if (!request.line.empty()) {
            const std::lock_guard lock(mutex);
            requests.push_back(request);
        }

        // Write and timer errors are ignored: the client may already have gone, and the connection
        // is closed below in any case.
        std::error_code ignored;
        switch (behaviour) {
            case FakeConnection::Answer: {
                const std::string reply = reply_for(request.method, request.id);
                co_await asio::async_write(socket, asio::buffer(reply), asio::redirect_error(asio::use_awaitable, ignored));
                break;
            }
            // Falls through to the shutdown and close below, so the client reads EOF with no data.
            case FakeConnection::AcceptAndClose: break;
            case FakeConnection::Reset:
                // Linger on with a zero timeout makes close send RST instead of FIN. co_return
                // skips the graceful shutdown at the end.
                socket.set_option(asio::socket_base::linger(true, 0), ignored);
                socket.close(ignored);
                co_return;
            case FakeConnection::Stall:
                // Waits until the maximum time point, so only the destructor's cancel ends this
                // connection.
                connection->timer.expires_at(asio::steady_timer::time_point::max());
                co_await connection->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
                co_return;
            case FakeConnection::Trickle: {
                const std::string reply = reply_for(request.method, request.id);
                std::chrono::milliseconds interval;
                {
                    const std::lock_guard lock(mutex);
                    // Read once per reply, so a change made during a trickle applies only to later
                    // connections.
                    interval = trickle_interval;
                }
                for (char c : reply) {
                    // One byte per write, with a timer wait after each byte, the last included.
                    co_await asio::async_write(socket, asio::buffer(&c, 1), asio::redirect_error(asio::use_awaitable, ec));
                    // ec is set once the client has closed; the rest of the reply is then dropped.
                    if (ec || stopping) co_return;
                    connection->timer.expires_after(interval);
                    co_await connection->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
                    if (stopping) co_return;
                }
                break;
            }
        }
        // Shutting down the send side before close lets the client read the whole reply followed
        // by EOF.
        socket.shutdown(tcp::socket::shutdown_send, ignored);
        socket.close(ignored);
    }
};

// Binding to port 0 makes the kernel choose a free port, which is read back before the thread
// starts. accept_loop is spawned before run, so io.run has work and does not return at once. It
// returns only after the acceptor is closed and every serve has ended.
FakeNode::FakeNode() : m_impl(std::make_unique<Impl>()) {
    auto& impl = *m_impl;
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl.acceptor.open(endpoint.protocol());
    impl.acceptor.bind(endpoint);
    impl.acceptor.listen();
    impl.port = impl.acceptor.local_endpoint().port();
    asio::co_spawn(impl.io, impl.accept_loop(), [](std::exception_ptr) {});
    // The lambda holds a reference into m_impl, which outlives the thread because the destructor
    // joins before m_impl is freed.
    impl.thread = std::thread([&impl] { impl.io.run(); });
}

// Posts the stop to the server thread, since stopping, the acceptor and live belong to it. Join
// waits until io.run has run out of work, that is, until the accept loop and every serve coroutine
// have returned.
FakeNode::~FakeNode() {
    auto& impl = *m_impl;
    asio::post(impl.io, [&impl] {
        impl.stopping = true;
        std::error_code ignored;
        impl.acceptor.close(ignored);
        for (const auto& c : impl.live) {
            // Closing the socket aborts pending reads and writes; cancelling the timer wakes Stall
            // and Trickle. Each serve then returns.
            c->socket.close(ignored);
            c->timer.cancel();
        }
    });
    impl.thread.join();
}

std::uint16_t FakeNode::port() const { return m_impl->port; }

// Shorthand for a plain result reply, rendered with the request's id.
FakeNode& FakeNode::on(const std::string& method, Json result) { return on(method, FakeReply::result(std::move(result))); }

FakeNode& FakeNode::on(const std::string& method, FakeReply reply) {
    const std::lock_guard lock(m_impl->mutex);
    // A later call for the same method replaces the earlier script. Connections that render
    // afterwards use the new reply.
    m_impl->script.insert_or_assign(method, std::move(reply));
    return *this;
}

void FakeNode::set_behaviour(FakeConnection behaviour) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->behaviour = behaviour;
}

// Queued behaviours take precedence over set_behaviour, one per new connection.
void FakeNode::push_behaviour(FakeConnection behaviour) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->queued.push_back(behaviour);
}

void FakeNode::set_trickle_interval(std::chrono::milliseconds interval) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->trickle_interval = interval;
}

// Returns a copy, so the test can inspect it while the server keeps appending.
std::vector<FakeNode::Request> FakeNode::requests() const {
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

std::size_t FakeNode::connection_count() const {
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->connections;
}

// ---- Ports for refused and hanging connects ----

namespace {

// Port 0 asks the kernel for any free port when bound.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Reads back the port the kernel assigned; a failure throws instead of returning 0.
std::uint16_t bound_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) throw std::runtime_error("getsockname");
    return ntohs(address.sin_port);
}

}  // namespace

// Binds without listening only to learn a free port number, then closes the socket. Nothing
// listens there afterwards, so connects are refused.
std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    const sockaddr_in address = loopback(0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    const std::uint16_t port = bound_port(fd);
    ::close(fd);
    return port;
}

// The backlog of 0 keeps the accept queue as short as the kernel allows, and nothing ever accepts
// from it.
BlackholeListener::BlackholeListener() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) throw std::runtime_error("socket");
    const sockaddr_in address = loopback(0);
    if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 0) != 0) {
        ::close(m_listener);
        throw std::runtime_error("bind/listen");
    }
    m_port = bound_port(m_listener);
    // Fill the accept queue: connect until one connect no longer completes.
    const sockaddr_in target = loopback(m_port);
    // Up to 16 non-blocking connects. If one neither completes at once nor becomes writable within
    // 200 ms, the queue is full and every filler so far stays open. After 16 connects without a
    // hang, all sockets are closed and the constructor throws.
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        // Kept even when the connect completed, since that connection occupies a queue slot.
        m_fillers.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) continue;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 200) == 0) return;  // this one hangs: the queue is full
    }
    for (int fd : m_fillers) ::close(fd);
    ::close(m_listener);
    throw std::runtime_error("could not fill the accept queue");
}

// Closing the fillers and the listener frees the port and the queue.
BlackholeListener::~BlackholeListener() {
    for (int fd : m_fillers) ::close(fd);
    if (m_listener >= 0) ::close(m_listener);
}

}  // namespace vorq::test

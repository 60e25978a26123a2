// Node JSON-RPC transport. Each call runs as a coroutine on the calling thread's own io_context,
// driven by that thread until the call ends, so a blocking caller needs no runtime and calls on
// different threads share nothing.
// Per attempt: resolve and connect under the connect limit, then write, read and check under one
// exchange deadline; a deadline closes the socket, which ends whatever operation is pending.
#include "vorq/node.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <asio.hpp>
#include <fmt/format.h>

#include "vorq/json_read.hpp"
#include "vorq/node_protocol.hpp"

namespace vorq {

namespace {


using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
using AttemptResult = std::variant<JsonValue, NodeRpcError>;

constexpr int k_max_reply_lines = 32;
constexpr std::size_t k_read_buffer_bytes = 8192;

struct CallSpec {
    std::string_view host;
    std::uint16_t port = 0;
    std::string_view method;
    const Json* params = nullptr;
    NodeRpcOptions options;
};

// Whether `ec` is an operating-system error number (Asio reports them in its own category).
bool is_os_error(const std::error_code& ec) {
    return ec.category() == asio::error::get_system_category() || ec.category() == std::system_category() ||
           ec.category() == std::generic_category();
}

IoErrorKind io_kind(const std::error_code& ec) {
    if (!is_os_error(ec)) return IoErrorKind::Other;
    switch (ec.value()) {
        case ECONNREFUSED: return IoErrorKind::ConnectionRefused;
        case ECONNRESET: return IoErrorKind::ConnectionReset;
        case EPIPE: return IoErrorKind::BrokenPipe;
        case ETIMEDOUT: return IoErrorKind::TimedOut;
        case EINTR: return IoErrorKind::Interrupted;
        default: return IoErrorKind::Other;
    }
}

NodeRpcError io_failure(const std::error_code& ec) {
    std::string text = is_os_error(ec) ? os_error_text(ec.value()) : ec.message();
    return NodeRpcError::Io{IoError{io_kind(ec), std::move(text)}};
}

NodeRpcError io_failure(IoErrorKind kind, std::string text) {
    return NodeRpcError::Io{IoError{kind, std::move(text)}};
}

NodeRpcError timeout(std::string_view phase, std::chrono::milliseconds limit) {
    const auto ms = limit.count() < 0 ? 0 : static_cast<std::uint64_t>(limit.count());
    return NodeRpcError::Timeout{std::string(phase), ms};
}

// A one-shot timer that runs `on_fire` at its deadline unless it is gone first. The handler holds
// only the shared state, so it is harmless when it runs after the owner has been destroyed.
class Deadline {
public:
    Deadline(const asio::any_io_executor& executor, std::chrono::milliseconds limit, std::function<void()> on_fire)
        : m_timer(executor), m_state(std::make_shared<State>()) {
        m_state->on_fire = std::move(on_fire);
        m_timer.expires_after(limit);
        m_timer.async_wait([state = m_state](const std::error_code& ec) {
            if (ec || !state->armed) return;
            state->fired = true;
            auto fire = std::move(state->on_fire);
            if (fire) fire();
        });
    }
    ~Deadline() {
        m_state->armed = false;
        m_state->on_fire = nullptr;
        m_timer.cancel();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    [[nodiscard]] bool fired() const { return m_state->fired; }

private:
    struct State {
        bool armed = true;
        bool fired = false;
        std::function<void()> on_fire;
    };
    asio::steady_timer m_timer;
    std::shared_ptr<State> m_state;
};

// Name resolution on a detached thread of its own: getaddrinfo cannot be cancelled, and a waiting
// io_context would otherwise have to join it past the connect limit. Once the waiting side has
// given up (`abandoned`), the thread touches nothing but this shared record.
struct Resolution {
    std::mutex mutex;
    bool abandoned = false;
    bool done = false;
    std::vector<tcp::endpoint> endpoints;
    std::optional<NodeRpcError> error;
    asio::steady_timer* waiter = nullptr;  // io thread only
};

void start_resolution(const std::shared_ptr<Resolution>& resolution, asio::io_context::executor_type executor,
                      std::string host, std::uint16_t port) {
    std::thread([resolution, executor, host = std::move(host), port]() {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        const std::string service = std::to_string(port);
        const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        std::vector<tcp::endpoint> endpoints;
        std::optional<NodeRpcError> error;
        if (rc == EAI_SYSTEM) {
            error = io_failure(std::error_code(errno, std::system_category()));
        } else if (rc != 0) {
            error = io_failure(IoErrorKind::Other, fmt::format("failed to lookup address information: {}", ::gai_strerror(rc)));
        } else {
            for (const addrinfo* p = list; p != nullptr; p = p->ai_next) {
                if ((p->ai_family != AF_INET && p->ai_family != AF_INET6) || p->ai_addrlen > sizeof(sockaddr_in6)) continue;
                tcp::endpoint endpoint;
                std::memcpy(endpoint.data(), p->ai_addr, p->ai_addrlen);
                endpoint.resize(p->ai_addrlen);
                endpoints.push_back(endpoint);
            }
            ::freeaddrinfo(list);
        }
        const std::lock_guard lock(resolution->mutex);
        if (resolution->abandoned) return;
        resolution->done = true;
        resolution->endpoints = std::move(endpoints);
        resolution->error = std::move(error);
        asio::post(executor, [resolution] {
            if (resolution->waiter != nullptr) resolution->waiter->cancel();
        });
    }).detach();
}

// Shuts the sending direction and closes the connection when the attempt ends, however it ends.
struct CloseOnExit {
    tcp::socket& socket;
    ~CloseOnExit() {
        std::error_code ignored;
        if (!socket.is_open()) return;
        socket.shutdown(tcp::socket::shutdown_send, ignored);
        socket.close(ignored);
    }
};

// An IPv4 or IPv6 address written as such, the latter also between square brackets.
asio::ip::address address_literal(std::string_view host, std::error_code& ec) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        return asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), ec);
    }
    return asio::ip::make_address(std::string(host), ec);
}

// Resolves host:port (an address literal directly) and connects to the first address that takes
// the connection, all within the connect limit.
asio::awaitable<std::optional<NodeRpcError>> connect(const CallSpec& target, asio::io_context::executor_type io_executor,
                                                     tcp::socket& socket) {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer resolved(executor, asio::steady_timer::time_point::max());
    Deadline deadline(executor, target.options.connect_timeout, [&socket, &resolved] {
        std::error_code ignored;
        socket.close(ignored);
        resolved.cancel();
    });

    std::vector<tcp::endpoint> endpoints;
    std::error_code ec;
    const auto literal = address_literal(target.host, ec);
    if (!ec) {
        endpoints.emplace_back(literal, target.port);
    } else {
        auto resolution = std::make_shared<Resolution>();
        resolution->waiter = &resolved;
        try {
            start_resolution(resolution, io_executor, std::string(target.host), target.port);
        } catch (const std::exception& e) {
            co_return io_failure(IoErrorKind::Other, e.what());
        }
        co_await resolved.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        resolution->waiter = nullptr;
        {
            const std::lock_guard lock(resolution->mutex);
            resolution->abandoned = true;
            if (resolution->done) {
                endpoints = std::move(resolution->endpoints);
                if (resolution->error) co_return std::move(*resolution->error);
            }
        }
        if (deadline.fired()) co_return timeout(k_phase_tcp_connect, target.options.connect_timeout);
        if (!resolution->done) co_return io_failure(IoErrorKind::Other, "name resolution ended without an answer");
    }
    if (endpoints.empty()) co_return io_failure(IoErrorKind::Other, "could not resolve to any address");

    std::error_code last;
    for (const auto& endpoint : endpoints) {
        if (deadline.fired()) break;
        socket.close(ec);
        socket.open(endpoint.protocol(), ec);
        if (ec) {
            last = ec;
            continue;
        }
        co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
        if (deadline.fired()) break;
        if (!ec) co_return std::nullopt;
        last = ec;
    }
    if (deadline.fired()) co_return timeout(k_phase_tcp_connect, target.options.connect_timeout);
    co_return io_failure(last);
}

// Reads reply lines through one fixed buffer until one is non-blank after decoding and trimming.
class LineReader {
public:
    explicit LineReader(tcp::socket& socket, std::size_t max_line_bytes)
        : m_socket(socket), m_max(max_line_bytes) {}

    // The next line's bytes (LF included when present) in `line`; an empty line at the end of the
    // stream. Fails with Io or ResponseLineTooLong.
    asio::awaitable<std::optional<NodeRpcError>> next(std::string& line) {
        line.clear();
        for (;;) {
            if (m_begin == m_end) {
                if (m_eof) co_return std::nullopt;
                std::error_code ec;
                const std::size_t n = co_await m_socket.async_read_some(
                    asio::buffer(m_buffer), asio::redirect_error(asio::use_awaitable, ec));
                if (ec == asio::error::eof) {
                    m_eof = true;
                    co_return std::nullopt;
                }
                if (ec) co_return io_failure(ec);
                m_begin = 0;
                m_end = n;
                if (n == 0) {
                    m_eof = true;
                    co_return std::nullopt;
                }
            }
            const char* start = m_buffer.data() + m_begin;
            const auto* lf = static_cast<const char*>(std::memchr(start, '\n', m_end - m_begin));
            const std::size_t take = lf != nullptr ? static_cast<std::size_t>(lf - start) + 1 : m_end - m_begin;
            if (line.size() + take > m_max) co_return NodeRpcError::ResponseLineTooLong{m_max};
            if (line.size() + take > line.capacity()) {
                // Grows as append would, but never past the longest line, so a line near the
                // limit never holds twice the limit; and only where the process has room for the
                // larger block, beside the texts and values read on other threads.
                const std::size_t grown = std::min(std::max(line.capacity() * 2, line.size() + take), m_max);
                if (!json_text_has_room(grown)) co_return NodeRpcError::Json{json_heap_limit_failure().message};
                line.reserve(grown);
            }
            line.append(start, take);
            m_begin += take;
            if (lf != nullptr) co_return std::nullopt;
        }
    }

private:
    tcp::socket& m_socket;
    std::size_t m_max;
    std::array<char, k_read_buffer_bytes> m_buffer;  // bytes in [m_begin, m_end) are valid
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_eof = false;
};

// Writes the request and reads and checks the reply on a connected socket.
asio::awaitable<AttemptResult> exchange(const CallSpec& target, std::uint64_t id, tcp::socket& socket) {
    auto request = request_line(id, target.method, *target.params);
    if (auto* error = std::get_if<NodeRpcError>(&request)) co_return std::move(*error);
    const std::string& bytes = std::get<std::string>(request);

    std::size_t sent = 0;
    while (sent < bytes.size()) {
        std::error_code ec;
        const std::size_t n = co_await socket.async_write_some(asio::buffer(bytes.data() + sent, bytes.size() - sent),
                                                               asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return io_failure(ec);
        if (n == 0) co_return io_failure(IoErrorKind::WriteZero, "failed to write whole buffer");
        sent += n;
    }

    // Blank lines are read past, up to k_max_reply_lines lines in all.
    auto reader = std::make_unique<LineReader>(socket, target.options.max_line_bytes);
    std::string line;
    AttemptResult reply = NodeRpcError::EmptyResponseLine{};
    for (int i = 0; i < k_max_reply_lines; ++i) {
        if (auto error = co_await reader->next(line)) co_return std::move(*error);
        reply = read_reply_line(line, id, target.method);
        const auto* failure = std::get_if<NodeRpcError>(&reply);
        if (failure == nullptr || failure->kind() != NodeRpcError::Kind::EmptyResponseLine) break;
    }
    co_return reply;
}

asio::awaitable<AttemptResult> attempt(const CallSpec& target, asio::io_context::executor_type io_executor,
                                       std::uint64_t id) {
    const auto executor = co_await asio::this_coro::executor;
    tcp::socket socket(executor);
    const CloseOnExit closer{socket};

    if (auto error = co_await connect(target, io_executor, socket)) co_return std::move(*error);

    const auto deadline_at = Clock::now() + target.options.request_timeout;
    Deadline deadline(executor, target.options.request_timeout, [&socket] {
        std::error_code ignored;
        socket.close(ignored);
    });
    auto result = co_await exchange(target, id, socket);
    if (deadline.fired() || Clock::now() >= deadline_at) co_return timeout(k_phase_rpc_request, target.options.request_timeout);
    co_return result;
}

asio::awaitable<NodeRpcOutcome> run_call(const CallSpec& target, asio::io_context::executor_type io_executor) {
    const auto executor = co_await asio::this_coro::executor;
    NodeRpcOutcome outcome;
    auto delay = target.options.retry_delay;
    std::uint32_t retries = 0;
    std::uint64_t next_id = 1;
    for (;;) {
        auto result = co_await attempt(target, io_executor, next_id++);
        ++outcome.attempts;
        if (auto* value = std::get_if<JsonValue>(&result)) {
            outcome.result = std::move(*value);
            co_return outcome;
        }
        auto& error = std::get<NodeRpcError>(result);
        if (retries >= target.options.max_retries || !error.is_retryable()) {
            outcome.error = std::move(error);
            co_return outcome;
        }
        asio::steady_timer pause(executor, delay);
        std::error_code ignored;
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        delay = std::min(delay * 2, target.options.max_retry_delay);
        ++retries;
    }
}

thread_local std::unique_ptr<asio::io_context> t_io_context;

// The calling thread's io_context, made at its first call and reused by its later ones: making
// one costs about a third of a whole loopback call. A call blocks its thread until the context is
// idle again, so the calls of one thread never overlap on it and each starts from a clean state.
asio::io_context& thread_io_context() {
    if (!t_io_context) t_io_context = std::make_unique<asio::io_context>(1);
    t_io_context->restart();
    return *t_io_context;
}

}  // namespace

NodeRpcOutcome node_rpc_call_detailed(std::string_view host, std::uint16_t port, std::string_view method,
                                      const nlohmann::json& params, const NodeRpcOptions& options) {
    const CallSpec target{host, port, method, &params, options};
    try {
        asio::io_context& io = thread_io_context();
        std::optional<NodeRpcOutcome> outcome;
        std::exception_ptr failure;
        asio::co_spawn(io, run_call(target, io.get_executor()), [&](std::exception_ptr e, NodeRpcOutcome result) {
            if (e) {
                failure = e;
            } else {
                outcome = std::move(result);
            }
        });
        try {
            io.run();
        } catch (...) {
            t_io_context.reset();  // whatever was left on it goes with it
            throw;
        }
        if (failure) std::rethrow_exception(failure);
        if (outcome) return std::move(*outcome);
        throw std::runtime_error("node call ended without an outcome");
    } catch (const std::exception& e) {
        NodeRpcOutcome outcome;
        outcome.attempts = 1;
        outcome.error = io_failure(IoErrorKind::Other, e.what());
        return outcome;
    }
}

Error node_rpc_failure(std::string_view host, std::uint16_t port, const NodeRpcError& error) {
    return error.to_error().context(fmt::format("Cannot reach node at {}:{}", host, port));
}

Result<JsonValue> node_rpc_call(std::string_view host, std::uint16_t port, std::string_view method,
                                const nlohmann::json& params, const NodeRpcOptions& options) {
    auto outcome = node_rpc_call_detailed(host, port, method, params, options);
    if (outcome.error) return node_rpc_failure(host, port, *outcome.error);
    if (!outcome.result) return JsonValue();
    return std::move(*outcome.result);
}

}  // namespace vorq

// The HTTP layer through vorq::http::perform: replies of any status, the head-only read, the body
// cap, redirects, and the kinds of failure told apart by their messages.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_http.hpp"
#include "rpc/http.hpp"
#include "tls_identity.hpp"

namespace vorq {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using Reply = FakeHttpServer::Reply;

// Requests of these tests go straight to 127.0.0.1, whatever proxy the environment names.
class NoProxyEnvironment : public ::testing::Environment {
public:
    // SetUp runs before any test. It clears the proxy variables and lists the loopback names in
    // no_proxy, so requests connect to the fake servers directly.
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
        ::setenv("no_proxy", "127.0.0.1,::1,localhost", 1);
    }
};
// The call runs during static initialization, which registers the environment; googletest takes
// ownership of the object. The variable exists only to make that call happen.
[[maybe_unused]] ::testing::Environment* const k_no_proxy = ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

// Answers the first connection with fixed bytes once the request head is in, then closes it.
class RawResponder {
public:
    // Binding port 0 lets the kernel pick a free loopback port, which getsockname then reads back.
    // If any step fails, a test failure is recorded, no thread starts and m_port stays 0.
    explicit RawResponder(std::string reply) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_fd, 4) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot open a loopback listener";
            return;
        }
        m_port = ntohs(address.sin_port);
        // The thread takes the fd and reply by value, so it never touches the object. It accepts
        // one connection and reads until the blank line that ends the request head, or until EOF
        // or an error. It then writes the reply, or nothing when the reply is empty, and closes
        // the connection.
        m_thread = std::thread([fd = m_fd, reply = std::move(reply)] {
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer < 0) return;
            std::string head;
            char buffer[1024];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(peer, buffer, sizeof(buffer));
                if (n <= 0) break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            // The (void)! pair discards write's result without a compiler warning.
            if (!reply.empty()) (void)!::write(peer, reply.data(), reply.size());
            ::close(peer);
        });
    }
    // Shutting down the listening socket wakes an accept still waiting for a client, so join
    // returns even when no request came.
    ~RawResponder() {
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        ::close(m_fd);
    }
    // The responder ignores the path; "/x" only makes the URL complete.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/x"; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

// Only the URL and a 5s limit are set. Tests adjust the other fields on their copy.
http::Request get(const std::string& url) {
    http::Request request;
    request.url = url;
    request.timeout = 5s;
    return request;
}

// libcurl is opened and set up by the first request of the process (ctest runs each test in a
// process of its own): requests that start together from several threads all get it, once.
TEST(Http, FirstRequestsFromManyThreadsAtOnce) {
    // Eight threads make their first request at once, and each must get 200 with "y". The counter
    // is atomic because the threads bump it concurrently.
    FakeHttpServer server;
    server.route("GET", "/x", Reply(200, "y"));
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            const auto response = http::perform(get(server.base_url() + "/x"));
            if (response.ok() && response->status == 200 && response->body == "y") ++answered;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(answered.load(), 8);
}

// A 418 is a successful result carrying the status and body exactly as sent.
TEST(Http, AnyStatusIsAReply) {
    FakeHttpServer server;
    server.route("GET", "/teapot", Reply(418, "short and stout", "text/plain"));
    const auto response = http::perform(get(server.base_url() + "/teapot"));
    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(response->status, 418);
    EXPECT_EQ(response->body, "short and stout");
}

// The three-byte body with an embedded NUL arrives whole. The empty Expect header shows that no
// "Expect: 100-continue" was sent.
TEST(Http, PostSendsBodyAndContentType) {
    FakeHttpServer server;
    server.route("POST", "/in", Reply(201, "{}"));
    http::Request request = get(server.base_url() + "/in");
    request.method = http::Method::post;
    request.body = std::string("a\0b", 3);
    request.content_type = "application/octet-stream";
    const auto response = http::perform(request);
    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(response->status, 201);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, std::string("a\0b", 3));
    EXPECT_EQ(seen[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(seen[0].header("Expect"), "");
}

// A 100000-byte body against a 10-byte cap would fail if it were read. Success with an empty body
// shows the read stops after the head.
TEST(Http, HeadOnlyStopsBeforeTheBody) {
    FakeHttpServer server;
    server.route("GET", "/big", Reply(200, std::string(100'000, 'x')));
    http::Request request = get(server.base_url() + "/big");
    request.body_read = http::BodyRead::head_only;
    request.max_body_bytes = 10;  // a body that were read would fail the request
    const auto response = http::perform(request);
    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "");
}

// The cap includes its limit: 1000 bytes pass a limit of 1000, and 1001 fail with one cause naming
// the limit.
TEST(Http, BodyCap) {
    FakeHttpServer server;
    server.route("GET", "/fits", Reply(200, std::string(1000, 'x')));
    server.route("GET", "/big", Reply(200, std::string(1001, 'x')));
    http::Request request = get(server.base_url() + "/fits");
    request.max_body_bytes = 1000;
    EXPECT_TRUE(http::perform(request).ok());

    request.url = server.base_url() + "/big";
    const auto response = http::perform(request);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().message(), "error reading response body for url (" + request.url + ")");
    EXPECT_EQ(response.error().causes(), std::vector<std::string>{"response body exceeds the limit of 1000 bytes"});
}

// The relative Location "/new" is followed, and the result is the final reply.
TEST(Http, FollowsRedirects) {
    FakeHttpServer server;
    server.route("GET", "/old", Reply(302).with_header("Location", "/new"));
    server.route("GET", "/new", Reply(200, R"({"moved":true})"));
    const auto response = http::perform(get(server.base_url() + "/old"));
    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"({"moved":true})");
}

// "/loop" fails after 10 redirects, giving 11 requests. "/ftp" is refused without contacting any
// ftp server, adding 1 request for 12 in all.
TEST(Http, RedirectFailures) {
    FakeHttpServer server;
    server.route("GET", "/loop", Reply(302).with_header("Location", "/loop"));
    server.route("GET", "/ftp", Reply(302).with_header("Location", "ftp://127.0.0.1/file"));
    for (const char* path : {"/loop", "/ftp"}) {
        const std::string url = server.base_url() + path;
        const auto response = http::perform(get(url));
        ASSERT_FALSE(response.ok()) << path;
        EXPECT_EQ(response.error().message(), "error following redirect for url (" + url + ")") << path;
    }
    EXPECT_EQ(server.requests().size(), 12u);  // the first try and 10 redirects, then one to /ftp
}

// URLs that cannot be parsed give a bare "builder error". Parsed URLs with a refused scheme name
// the URL, and "FILE" shows the scheme check ignores case. Every case carries one cause.
TEST(Http, UnusableUrls) {
    struct Case {
        std::string url;
        std::string message;
    };
    const Case cases[] = {
        {"not a url", "builder error"},
        {"", "builder error"},
        {std::string("http://127.0.0.1\0/x", 19), "builder error"},
        {"ftp://127.0.0.1/x", "builder error for url (ftp://127.0.0.1/x)"},
        {"FILE:///etc/passwd", "builder error for url (FILE:///etc/passwd)"},
    };
    for (const Case& c : cases) {
        const auto response = http::perform(get(c.url));
        ASSERT_FALSE(response.ok()) << c.url;
        EXPECT_EQ(response.error().message(), c.message) << c.url;
        EXPECT_EQ(response.error().causes().size(), 1u) << c.url;
    }
}

// A refused connection and a connection closed before any reply are the same failure to the
// caller.
TEST(Http, SendFailures) {
    const test::ClosedLoopbackPort closed;
    const std::string refused_url = "http://127.0.0.1:" + std::to_string(closed.port()) + "/x";
    const RawResponder silent("");  // closes without a reply
    for (const std::string& url : {refused_url, silent.url()}) {
        const auto response = http::perform(get(url));
        ASSERT_FALSE(response.ok()) << url;
        EXPECT_EQ(response.error().message(), "error sending request for url (" + url + ")");
        EXPECT_EQ(response.error().causes().size(), 1u);
    }
}

// The 150ms limit ends a 10s wait well under 3s. The single cause says "timed out".
TEST(Http, TimeOutWhileWaitingForTheReply) {
    FakeHttpServer server;
    server.route("GET", "/slow", Reply(200, "{}").with_delay(10s));
    http::Request request = get(server.base_url() + "/slow");
    request.timeout = 150ms;
    const auto started = std::chrono::steady_clock::now();
    const auto response = http::perform(request);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().message(), "error sending request for url (" + request.url + ")");
    ASSERT_EQ(response.error().causes().size(), 1u);
    EXPECT_NE(response.error().causes()[0].find("timed out"), std::string::npos) << response.error().causes()[0];
}

// Content-Length promises 100 bytes but only 5 arrive before the close. That is a read failure,
// not a send failure.
TEST(Http, BodyThatBreaksOff) {
    const RawResponder responder("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Type: application/json\r\n\r\n{\"a\":");
    const auto response = http::perform(get(responder.url()));
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().message(), "error reading response body for url (" + responder.url() + ")");
}

// The server's certificate is accepted only against its own authority file. Another authority or
// an empty ca_file (the system store) is refused as no_reply. The server records just one request,
// because the refused handshakes never send one.
TEST(Http, HttpsWithTheGivenAuthorityAndNoOther) {
    const test::TlsIdentity identity;
    FakeHttpServer server(identity.files());
    server.route("GET", "/x", Reply(200, "secure"));
    http::Request request = get(server.base_url() + "/x");
    ASSERT_TRUE(request.url.starts_with("https://127.0.0.1:"));
    request.ca_file = identity.certificate_file();
    const auto trusted = http::perform(request);
    ASSERT_TRUE(trusted.ok()) << trusted.error().message() << ": " << trusted.error().causes()[0];
    EXPECT_EQ(trusted->body, "secure");

    // Another authority, or the system's store: the peer is not taken.
    const test::TlsIdentity stranger;
    for (const std::string& authority : {stranger.certificate_file(), std::string()}) {
        request.ca_file = authority;
        const auto refused = http::perform(request);
        ASSERT_FALSE(refused.ok()) << authority;
        EXPECT_EQ(refused.error().message(), "error sending request for url (" + request.url + ")");
        EXPECT_EQ(http::failure_kind(refused.error()), http::FailureKind::no_reply);
    }
    EXPECT_EQ(server.requests().size(), 1u);
}

// With https_only, a plain http URL is refused before anything is sent, with a builder error and
// one cause. A redirect from https down to http is refused, and the plain server stays untouched.
// A redirect that stays on https is followed.
TEST(Http, HttpsOnlyRefusesPlainHttpFirstAndAfterARedirect) {
    const test::TlsIdentity identity;
    FakeHttpServer secure(identity.files());
    FakeHttpServer plain;
    plain.route("GET", "/x", Reply(200, "plain"));
    secure.route("GET", "/down", Reply(302).with_header("Location", plain.base_url() + "/x"));
    secure.route("GET", "/over", Reply(301).with_header("Location", "/x"));
    secure.route("GET", "/x", Reply(200, "secure"));

    http::Request request = get(plain.base_url() + "/x");
    request.schemes = http::Schemes::https_only;
    request.ca_file = identity.certificate_file();
    const auto first = http::perform(request);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), Error("builder error for url (" + request.url + ")", {"URL scheme is not allowed"}));

    request.url = secure.base_url() + "/down";
    const auto redirected = http::perform(request);
    ASSERT_FALSE(redirected.ok());
    EXPECT_EQ(redirected.error().message(), "error following redirect for url (" + request.url + ")");
    EXPECT_TRUE(plain.requests().empty());

    request.url = secure.base_url() + "/over";
    const auto followed = http::perform(request);
    ASSERT_TRUE(followed.ok()) << followed.error().message();
    EXPECT_EQ(followed->body, "secure");
}

// failure_kind sorts errors into kinds: an overrun of the body cap is unreadable_body and a
// refused connection is no_reply.
TEST(Http, FailureKinds) {
    FakeHttpServer server;
    server.route("GET", "/big", Reply(200, std::string(100, 'x')));
    http::Request request = get(server.base_url() + "/big");
    request.max_body_bytes = 10;
    const auto large = http::perform(request);
    ASSERT_FALSE(large.ok());
    EXPECT_EQ(http::failure_kind(large.error()), http::FailureKind::unreadable_body);

    const test::ClosedLoopbackPort closed;
    const auto refused = http::perform(get("http://127.0.0.1:" + std::to_string(closed.port()) + "/x"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(http::failure_kind(refused.error()), http::FailureKind::no_reply);
}

// Each code is paired with its reason phrase. Codes without one in the table, such as 299, 306,
// 520 and 999, get "<unknown status code>".
TEST(HttpStatusText, CodeAndStandardReasonPhrase) {
    const std::pair<long, std::string> cases[] = {
        {100, "100 Continue"},
        {204, "204 No Content"},
        {301, "301 Moved Permanently"},
        {304, "304 Not Modified"},
        {400, "400 Bad Request"},
        {404, "404 Not Found"},
        {418, "418 I'm a teapot"},
        {429, "429 Too Many Requests"},
        {500, "500 Internal Server Error"},
        {503, "503 Service Unavailable"},
        {511, "511 Network Authentication Required"},
        {299, "299 <unknown status code>"},
        {306, "306 <unknown status code>"},
        {520, "520 <unknown status code>"},
        {999, "999 <unknown status code>"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(http::status_text(code), text);
}

}  // namespace
}  // namespace vorq

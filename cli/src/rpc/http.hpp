// HTTP requests for vorq, made with the system's libcurl. libcurl is opened on the first request
// (rpc/curl_library.hpp), so commands that never talk HTTP never load it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "vorq/error.hpp"

namespace vorq::http {

enum class Method { get, post };

// `full` reads the whole body; `head_only` stops once the final status line and headers are in.
enum class BodyRead { full, head_only };

// The URL schemes a request may use, for its first URL and for every redirect it follows.
enum class Schemes { http_and_https, https_only };

// Largest reply body accepted; anything longer fails the request.
inline constexpr std::size_t k_max_body_bytes = std::size_t{64} * 1024 * 1024;

struct Request {
    Method method = Method::get;
    std::string url;
    std::string body;                    // sent with POST
    std::string content_type;            // sent when not empty
    std::chrono::milliseconds timeout{10000};
    BodyRead body_read = BodyRead::full;
    std::size_t max_body_bytes = k_max_body_bytes;
    Schemes schemes = Schemes::http_and_https;
    // PEM file of the certificate authorities that TLS peers are checked against, in place of the
    // system's store; empty for the system's store.
    std::string ca_file;
};

struct Response {
    long status = 0;
    std::string body;
};

// Opens and sets up the system's libcurl on the first call (once per process); later calls give
// the first outcome. `perform` calls it itself; callers that must tell "no HTTP at all" apart from
// "the service did not answer" ask it first. Errors: "cannot load libcurl: {reason}" (the dynamic
// loader's words), "cannot initialise libcurl: {reason}".
Status load_library();

// One request on a fresh connection: TLS verified, proxies from the environment, redirects
// followed (at most 10, within the request's schemes), one total deadline. Any status is a
// Response; the caller judges it. Errors (outermost message; the cause holds the transport's own
// words):
//   "builder error" / "builder error for url ({url})"  unusable URL or scheme, nothing sent
//   "error sending request for url ({url})"            no reply (connect, TLS, send, time-out)
//   "error reading response body for url ({url})"      the body broke off, ran late or was too large
//   "error following redirect for url ({url})"         a redirect could not be followed
//   the error of `load_library`                        libcurl is unusable, nothing sent
Result<Response> perform(const Request& request);

// The kinds of failure of `perform` that callers report apart: a reply whose body could not be
// read in full ("error reading response body ..."), and every other failure, where no reply came.
enum class FailureKind { no_reply, unreadable_body };
FailureKind failure_kind(const Error& error);

// A status as shown in messages: "503 Service Unavailable", "299 <unknown status code>".
std::string status_text(long code);

}  // namespace vorq::http

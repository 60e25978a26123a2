// HTTP requests for vorq. libcurl and the thirty-odd libraries behind it live in a module of their
// own (libvorq_http.so beside the vorq executable) that is opened on the first request, so commands
// that never talk HTTP never pay for loading it.
//
// Two layers share this header:
// - the module's C interface (plain structs and functions, no C++ types cross it; what the module
//   allocates, the module frees);
// - `vorq::http::perform`, which loads the module once and turns its outcome into vorq's Result.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Raised whenever a struct below or the meaning of a field changes.
#define VORQ_HTTP_ABI_VERSION 1

enum VorqHttpOutcome {
    VORQ_HTTP_OK = 0,               // a reply arrived; status and body are set
    VORQ_HTTP_BAD_URL = 1,          // the URL cannot be parsed
    VORQ_HTTP_BAD_SCHEME = 2,       // the URL's scheme is neither http nor https
    VORQ_HTTP_SEND_FAILED = 3,      // no reply: connect, TLS, send or waiting for the head failed
    VORQ_HTTP_BODY_FAILED = 4,      // the head arrived but the body broke off, ran late or was too large
    VORQ_HTTP_REDIRECT_FAILED = 5,  // a redirect could not be followed (too many, bad target)
    VORQ_HTTP_INTERNAL = 6          // the module itself failed (out of memory, curl set-up)
};

struct VorqHttpRequest {
    const char* method;        // "GET", "POST", ...
    const char* url;           // NUL-terminated absolute URL
    const char* body;          // request body (may hold NUL bytes); NULL with body_size 0 for none
    size_t body_size;
    const char* content_type;  // Content-Type of the body, or NULL
    long timeout_ms;           // total deadline of the exchange, at least 1
    size_t max_body_size;      // replies with a longer body fail with VORQ_HTTP_BODY_FAILED
    int head_only;             // non-zero: stop once the final status and headers are in
};

struct VorqHttpResponse {
    int outcome;               // a VorqHttpOutcome
    long status;               // HTTP status of the final reply, 0 when none arrived
    char* body;                // reply body (not NUL-terminated), NULL when empty
    size_t body_size;
    char* error;               // NUL-terminated description of a failure, NULL on success
};

typedef int (*VorqHttpAbiVersionFn)(void);
typedef struct VorqHttpResponse* (*VorqHttpPerformFn)(const struct VorqHttpRequest*);
typedef void (*VorqHttpFreeFn)(struct VorqHttpResponse*);

// Exported by the module under these names. `vorq_http_perform` never returns NULL unless memory
// ran out; its result is released with `vorq_http_free` (NULL is accepted).
int vorq_http_abi_version(void);
struct VorqHttpResponse* vorq_http_perform(const struct VorqHttpRequest* request);
void vorq_http_free(struct VorqHttpResponse* response);

#ifdef __cplusplus
}  // extern "C"

#include <chrono>
#include <cstddef>
#include <string>

#include "vorq/error.hpp"

namespace vorq::http {

enum class Method { get, post };

// `full` reads the whole body; `head_only` stops once the final status line and headers are in.
enum class BodyRead { full, head_only };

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
};

struct Response {
    long status = 0;
    std::string body;
};

// One request on a fresh connection: TLS verified, proxies from the environment, redirects
// followed (at most 10, http and https only), one total deadline. Any status is a Response; the
// caller judges it. Errors (outermost message; the cause holds the transport's own words):
//   "builder error" / "builder error for url ({url})"  unusable URL or scheme, nothing sent
//   "error sending request for url ({url})"            no reply (also: the module cannot be loaded)
//   "error reading response body for url ({url})"      the body broke off, ran late or was too large
//   "error following redirect for url ({url})"         a redirect could not be followed
Result<Response> perform(const Request& request);

}  // namespace vorq::http

#endif

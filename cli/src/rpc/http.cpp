// Every request gets its own easy handle; nothing is shared between requests but libcurl itself
// and its one-time global set-up.
#include "rpc/http.hpp"

#include <algorithm>
#include <climits>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "rpc/curl_library.hpp"

namespace vorq::http {
namespace {

constexpr long k_max_redirects = 10;

struct ReasonPhrase {
    long code;
    std::string_view phrase;
};

// The standard reason phrases of the registered HTTP status codes.
constexpr ReasonPhrase k_reason_phrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// CURLOPT_*_LARGE options take a curl_off_t, passed through the same `long` path as other numbers.
static_assert(std::is_same_v<curl_off_t, long>);

// Owners of the handles curl gives out; each keeps the table whose function releases it.
struct EasyDeleter {
    const CurlApi* api;
    void operator()(CURL* handle) const { api->easy_cleanup(handle); }
};
struct SlistDeleter {
    const CurlApi* api;
    void operator()(curl_slist* list) const { api->slist_free_all(list); }
};
struct UrlDeleter {
    const CurlApi* api;
    void operator()(CURLU* url) const { api->url_cleanup(url); }
};
struct CurlFree {
    const CurlApi* api;
    void operator()(char* text) const { api->free(text); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, CurlFree>;

// Typed settings of one easy handle (curl_easy_setopt takes its value through "..."): each value
// travels as the type its option expects. The first failure is kept and later settings are skipped.
class EasyOptions {
public:
    EasyOptions(const CurlApi& api, CURL* handle) : m_api(api), m_handle(handle) {}

    void set(CURLoption option, long value) { apply(option, value); }
    void set(CURLoption option, const char* value) { apply(option, value); }
    void set(CURLoption option, char* buffer) { apply(option, buffer); }
    void set(CURLoption option, void* data) { apply(option, data); }
    void set(CURLoption option, curl_slist* list) { apply(option, list); }
    void set(CURLoption option, curl_write_callback callback) { apply(option, callback); }

    CURLcode result() const { return m_result; }

private:
    template <class Value>
    void apply(CURLoption option, Value value) {
        if (m_result == CURLE_OK) m_result = m_api.easy_setopt(m_handle, option, value);
    }

    const CurlApi& m_api;
    CURL* m_handle;
    CURLcode m_result = CURLE_OK;
};

bool ascii_iequal_prefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// What the callbacks learn while one transfer runs.
struct Transfer {
    std::string body;
    std::size_t max_body = 0;
    bool head_only = false;
    long status = 0;             // status of the response whose head is arriving
    bool location = false;       // that response carries a Location header
    bool head_done = false;      // the final response's status line and headers are complete
    bool stopped_after_head = false;
    bool too_large = false;
    bool out_of_memory = false;
};

long parse_status(std::string_view line) {
    // "HTTP/1.1 200 OK", "HTTP/2 204"
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    long code = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

// Called by curl from inside perform; no exception may leave the callbacks.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    if (ascii_iequal_prefix(line, "http/")) {
        transfer->status = parse_status(line);
        transfer->location = false;
    } else if (line == "\r\n" || line == "\n") {
        const bool interim = transfer->status < 200;
        const bool followed = transfer->status >= 300 && transfer->status < 400 && transfer->location;
        if (!interim && !followed) {
            transfer->head_done = true;
            if (transfer->head_only) {
                transfer->stopped_after_head = true;
                return 0;  // ends the transfer; the body is never read
            }
        }
    } else if (ascii_iequal_prefix(line, "location:")) {
        transfer->location = true;
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (transfer->head_only) {
        transfer->stopped_after_head = true;
        return 0;
    }
    if (n > transfer->max_body - transfer->body.size()) {
        transfer->too_large = true;
        return 0;
    }
    try {
        std::string& body = transfer->body;
        if (body.size() + n > body.capacity()) {
            // Grows as append would, but never past the cap, so a body near the cap never holds
            // twice the cap.
            body.reserve(std::min(std::max(body.capacity() * 2, body.size() + n), transfer->max_body));
        }
        body.append(data, n);
    } catch (const std::bad_alloc&) {
        transfer->out_of_memory = true;
        return 0;
    }
    return n;
}

long clamp_timeout(std::chrono::milliseconds timeout) {
    // curl reads 0 as "no limit": a zero or negative limit becomes the smallest real one.
    return static_cast<long>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, LONG_MAX));
}

constexpr std::string_view k_body_failed = "error reading response body for url (";

// Checks the URL the way the transfer will read it: parseable, with a scheme the request allows.
Status check_url(const CurlApi& curl, const std::string& url, Schemes schemes) {
    const UrlHandle handle(curl.url(), UrlDeleter{&curl});
    if (!handle) throw std::bad_alloc();
    if (const CURLUcode rc = curl.url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
        rc != CURLUE_OK) {
        return Error("builder error", {curl.url_strerror(rc)});
    }
    const std::string builder_failed = fmt::format("builder error for url ({})", url);
    char* raw_scheme = nullptr;
    if (curl.url_get(handle.get(), CURLUPART_SCHEME, &raw_scheme, 0) != CURLUE_OK) {
        return Error(builder_failed, {"URL has no scheme"});
    }
    const CurlText scheme(raw_scheme, CurlFree{&curl});
    const std::string_view name(scheme.get());
    const bool allowed = name == "https" || (name == "http" && schemes == Schemes::http_and_https);  // lower case
    if (!allowed) return Error(builder_failed, {"URL scheme is not allowed"});
    return {};
}

Result<Response> exchange(const CurlApi& curl, const Request& request) {
    const std::string& url = request.url;
    const std::string send_failed = fmt::format("error sending request for url ({})", url);
    if (request.content_type.find_first_of("\r\n") != std::string::npos) {
        return Error(send_failed, {"invalid request"});
    }
    if (request.ca_file.find('\0') != std::string::npos) return Error(send_failed, {"invalid request"});
    if (Status checked = check_url(curl, url, request.schemes); !checked) return std::move(checked).error();

    const EasyHandle easy(curl.easy_init(), EasyDeleter{&curl});
    if (!easy) return Error(send_failed, {"cannot create a curl handle"});
    CURL* h = easy.get();

    Transfer transfer;
    transfer.max_body = request.max_body_bytes;
    transfer.head_only = request.body_read == BodyRead::head_only;

    HeaderList headers(nullptr, SlistDeleter{&curl});
    auto add_header = [&](const std::string& line) {
        curl_slist* grown = curl.slist_append(headers.get(), line.c_str());
        if (grown == nullptr) throw std::bad_alloc();
        (void)headers.release();
        headers.reset(grown);
    };
    add_header("Expect:");  // no 100-continue round trip before a large body
    if (!request.content_type.empty()) add_header("Content-Type: " + request.content_type);

    char error_text[CURL_ERROR_SIZE] = {};
    EasyOptions options(curl, h);
    options.set(CURLOPT_URL, url.c_str());
    options.set(CURLOPT_NOSIGNAL, 1L);
    options.set(CURLOPT_TIMEOUT_MS, clamp_timeout(request.timeout));
    const char* protocols = request.schemes == Schemes::https_only ? "https" : "http,https";
    options.set(CURLOPT_PROTOCOLS_STR, protocols);
    options.set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    options.set(CURLOPT_FOLLOWLOCATION, 1L);
    options.set(CURLOPT_MAXREDIRS, k_max_redirects);
    options.set(CURLOPT_SSL_VERIFYPEER, 1L);
    options.set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) {
        options.set(CURLOPT_CAINFO, request.ca_file.c_str());
        options.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));  // the file alone
    }
    options.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    constexpr auto k_largest_offset = static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max());
    if (!transfer.head_only && request.max_body_bytes <= k_largest_offset) {
        // Refuses an announced oversized body before any of it arrives.
        options.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
    }
    options.set(CURLOPT_ERRORBUFFER, error_text);
    options.set(CURLOPT_HEADERFUNCTION, on_header);
    options.set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    options.set(CURLOPT_WRITEFUNCTION, on_body);
    options.set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    options.set(CURLOPT_HTTPHEADER, headers.get());
    if (request.method == Method::get) {
        options.set(CURLOPT_HTTPGET, 1L);
    } else {
        options.set(CURLOPT_POST, 1L);
        options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // Always a real buffer: a null one would make curl read the body from standard input.
        options.set(CURLOPT_POSTFIELDS, request.body.c_str());
    }
    // A setting the system's libcurl refuses (an older release, say) stops the request: none of
    // them is optional, least of all the protocol limits and TLS verification.
    if (options.result() != CURLE_OK) return Error(send_failed, {curl.easy_strerror(options.result())});

    const CURLcode rc = curl.easy_perform(h);
    long status = 0;
    curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && transfer.stopped_after_head)) {
        return Response{status, std::move(transfer.body)};
    }

    const std::string detail = error_text[0] != '\0' ? std::string(error_text) : std::string(curl.easy_strerror(rc));
    if (transfer.out_of_memory) throw std::bad_alloc();
    if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        return Error(fmt::format("{}{})", k_body_failed, url),
                     {fmt::format("response body exceeds the limit of {} bytes", request.max_body_bytes)});
    }
    const std::string redirect_failed = fmt::format("error following redirect for url ({})", url);
    if (rc == CURLE_TOO_MANY_REDIRECTS) return Error(redirect_failed, {detail});
    if (transfer.head_done) return Error(fmt::format("{}{})", k_body_failed, url), {detail});
    long redirects = 0;
    curl.easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
    if (redirects > 0 && rc == CURLE_UNSUPPORTED_PROTOCOL) return Error(redirect_failed, {detail});
    return Error(send_failed, {detail});
}

}  // namespace

Status load_library() {
    const Result<CurlApi>& curl = curl_library();
    if (!curl) return curl.error();
    return {};
}

Result<Response> perform(const Request& request) {
    if (request.url.find('\0') != std::string::npos) return Error("builder error", {"URL contains a NUL byte"});
    const Result<CurlApi>& curl = curl_library();
    if (!curl) return curl.error();
    try {
        return exchange(*curl, request);
    } catch (const std::bad_alloc&) {
        return Error(fmt::format("error sending request for url ({})", request.url), {"out of memory"});
    }
}

FailureKind failure_kind(const Error& error) {
    return error.message().starts_with(k_body_failed) ? FailureKind::unreadable_body : FailureKind::no_reply;
}

std::string status_text(long code) {
    for (const ReasonPhrase& entry : k_reason_phrases)
        if (entry.code == code) return fmt::format("{} {}", code, entry.phrase);
    return fmt::format("{} <unknown status code>", code);
}

}  // namespace vorq::http

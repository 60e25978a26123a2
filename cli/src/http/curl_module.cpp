// The HTTP module (libvorq_http.so): the only code of vorq that touches libcurl. It is opened by
// rpc/http.cpp on the first request and exports the plain C interface declared in rpc/http.hpp.
// Every request gets its own easy handle; nothing is shared between requests but curl's one-time
// global set-up. No exception leaves this file.

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "rpc/http.hpp"

// Gives the three entry points at the end C linkage and default visibility, so they keep their
// plain names and stay exported from the shared module.
#define VORQ_HTTP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Passed to CURLOPT_MAXREDIRS; going past it ends the transfer with CURLE_TOO_MANY_REDIRECTS,
// which run reports as VORQ_HTTP_REDIRECT_FAILED.
constexpr long k_max_redirects = 10;

// These deleters let unique_ptr release each curl object with its matching curl call on every
// return path of check_url and run, including when add_header throws.
struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlFree {
    void operator()(char* text) const { curl_free(text); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, CurlFree>;

// curl_global_init is not thread-safe; it runs once, on the first request of the process.
CURLcode global_init() {
    // The result is kept in a static, so a failed initialisation is returned to every later
    // request without being tried again.
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

// Only `text` is folded to lower case, so `prefix` must already be lower case; "Location: /a"
// matches "location:".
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
    // on_body keeps body.size() at or below this, so the subtraction there cannot wrap.
    std::size_t max_body = 0;
    bool head_only = false;
    long status = 0;             // status of the response whose head is arriving
    bool location = false;       // that response carries a Location header
    bool head_done = false;      // the final response's status line and headers are complete
    // Tells run that the CURLE_WRITE_ERROR it gets came from the deliberate stop rather than a
    // failure.
    bool stopped_after_head = false;
    bool too_large = false;
    bool out_of_memory = false;
};

// Reads exactly the three characters after the first space as a decimal code; anything else gives
// 0, which on_header treats as interim. "HTTP/2 204\r\n" has its space at 6 and gives 204;
// "HTTP/1.1 20" is too short and gives 0.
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

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    if (ascii_iequal_prefix(line, "http/")) {
        transfer->status = parse_status(line);
        transfer->location = false;
    } else if (line == "\r\n" || line == "\n") {
        // Also true for status 0, from a status line parse_status could not read.
        const bool interim = transfer->status < 200;
        // Only a 3xx with a Location header is one curl follows under CURLOPT_FOLLOWLOCATION; a
        // 3xx without one is the final response.
        const bool followed = transfer->status >= 300 && transfer->status < 400 && transfer->location;
        if (!interim && !followed) {
            transfer->head_done = true;
            if (transfer->head_only) {
                // Returning anything but n makes curl abort with CURLE_WRITE_ERROR, which run
                // accepts as success because of this flag.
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
    // In head-only mode any body byte that arrives also ends the transfer as a stop after the
    // head.
    if (transfer->head_only) {
        transfer->stopped_after_head = true;
        return 0;
    }
    // Comparing with the room left avoids overflowing body.size() + n; with a limit of 100 and 90
    // held, a 20-byte chunk is refused.
    if (n > transfer->max_body - transfer->body.size()) {
        transfer->too_large = true;
        return 0;
    }
    // No exception may cross the curl callback, so a failed append becomes a flag and an abort.
    try {
        transfer->body.append(data, n);
    } catch (const std::bad_alloc&) {
        transfer->out_of_memory = true;
        return 0;
    }
    return n;
}

// Allocated with malloc and NUL-terminated, so vorq_http_free can release it with free; a failed
// allocation gives null and leaves out.error null.
char* copy_text(std::string_view text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

void fail(VorqHttpResponse& out, VorqHttpOutcome outcome, std::string_view text) {
    out.outcome = outcome;
    out.error = copy_text(text);
}

// Checks the URL the way the transfer will read it: parseable, with scheme http or https.
bool check_url(const char* url, VorqHttpResponse& out) {
    const UrlHandle handle(curl_url());
    if (!handle) {
        fail(out, VORQ_HTTP_INTERNAL, "out of memory");
        return false;
    }
    // CURLU_NON_SUPPORT_SCHEME lets URLs with schemes curl does not handle still parse, so they
    // reach the scheme check and come back as VORQ_HTTP_BAD_SCHEME instead of VORQ_HTTP_BAD_URL.
    if (const CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK) {
        fail(out, VORQ_HTTP_BAD_URL, curl_url_strerror(rc));
        return false;
    }
    char* raw_scheme = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &raw_scheme, 0) != CURLUE_OK) {
        fail(out, VORQ_HTTP_BAD_URL, "URL has no scheme");
        return false;
    }
    const CurlText scheme(raw_scheme);
    const std::string_view name(scheme.get());
    if (name != "http" && name != "https") {  // curl gives the scheme in lower case
        fail(out, VORQ_HTTP_BAD_SCHEME, "URL scheme is not allowed");
        return false;
    }
    return true;
}

// A CR or LF in the content type would split the Content-Type header into further header lines;
// null means none and passes.
bool has_line_break(const char* text) {
    return text != nullptr && std::strpbrk(text, "\r\n") != nullptr;
}

// Every early failure fills `out` through fail and returns; only exceptions from add_header,
// string building and the body copy leave here, and vorq_http_perform catches them.
void run(const VorqHttpRequest& request, VorqHttpResponse& out) {
    if (const CURLcode rc = global_init(); rc != CURLE_OK) {
        fail(out, VORQ_HTTP_INTERNAL, curl_easy_strerror(rc));
        return;
    }
    if (request.url == nullptr || request.method == nullptr || has_line_break(request.content_type)) {
        fail(out, VORQ_HTTP_INTERNAL, "invalid request");
        return;
    }
    if (!check_url(request.url, out)) return;

    const std::string_view method(request.method);
    if (method != "GET" && method != "POST") {
        fail(out, VORQ_HTTP_INTERNAL, "unsupported request method");
        return;
    }

    const EasyHandle easy(curl_easy_init());
    if (!easy) {
        fail(out, VORQ_HTTP_INTERNAL, "cannot create a curl handle");
        return;
    }
    CURL* h = easy.get();

    Transfer transfer;
    transfer.max_body = request.max_body_size;
    transfer.head_only = request.head_only != 0;

    char error_text[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    // Release comes before reset because curl_slist_append returns the same head for a non-empty
    // list, and resetting an owner to the pointer it already holds would free that list. On
    // failure the old list stays owned and is freed on unwind.
    auto add_header = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) throw std::bad_alloc();
        (void)headers.release();
        headers.reset(grown);
    };
    add_header("Expect:");  // no 100-continue round trip before a large body
    if (request.content_type != nullptr) add_header(std::string("Content-Type: ") + request.content_type);

    curl_easy_setopt(h, CURLOPT_URL, request.url);
    // Keeps curl from relying on signals for its timeouts.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Zero means no limit to curl, so a zero or negative request value becomes 1 ms.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request.timeout_ms > 0 ? request.timeout_ms : 1L);
    // Both the first URL and every redirect target are limited to http and https; a redirect
    // elsewhere fails with CURLE_UNSUPPORTED_PROTOCOL.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, k_max_redirects);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps a proxy's CONNECT response out of on_header, so its head cannot be taken for the final
    // one.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Skipped in head-only mode, where no body is read, and for limits curl_off_t cannot hold,
    // where on_body's check still applies.
    if (!transfer.head_only && request.max_body_size <= static_cast<size_t>(std::numeric_limits<curl_off_t>::max())) {
        // Refuses an announced oversized body before any of it arrives.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_size));
    }
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // The list must outlive curl_easy_perform; `headers` lives to the end of run.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // With the size given, curl sends exactly body_size bytes instead of measuring with
        // strlen, so the body may hold zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_size));
        // A NULL field would make curl read the body from standard input.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body != nullptr ? request.body : "");
    }

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    // The code of the last response received, after any redirects; 0 if none came.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && transfer.stopped_after_head)) {
        out.outcome = VORQ_HTTP_OK;
        out.status = status;
        if (!transfer.body.empty()) {
            // Copied without a terminator and described by body_size; an empty body leaves body
            // null and size 0 from the calloc. A failed malloc throws and is reported as out of
            // memory.
            out.body = static_cast<char*>(std::malloc(transfer.body.size()));
            if (out.body == nullptr) throw std::bad_alloc();
            std::memcpy(out.body, transfer.body.data(), transfer.body.size());
            out.body_size = transfer.body.size();
        }
        return;
    }

    // A failure before the final head, for example mid-redirect, reports status 0.
    out.status = transfer.head_done ? status : 0;
    const std::string detail = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(rc));
    // The order of branches sets precedence: memory, size limit from on_body or
    // CURLOPT_MAXFILESIZE_LARGE, redirect limit, failure after the head, then failures before it.
    if (transfer.out_of_memory) {
        fail(out, VORQ_HTTP_INTERNAL, "out of memory");
    } else if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        fail(out, VORQ_HTTP_BODY_FAILED,
             "response body exceeds the limit of " + std::to_string(request.max_body_size) + " bytes");
    } else if (rc == CURLE_TOO_MANY_REDIRECTS) {
        fail(out, VORQ_HTTP_REDIRECT_FAILED, detail);
    } else if (transfer.head_done) {
        fail(out, VORQ_HTTP_BODY_FAILED, detail);
    } else {
        long redirects = 0;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
        // After at least one redirect an unsupported protocol is taken as a bad Location target,
        // VORQ_HTTP_REDIRECT_FAILED; the same code on the first URL gives VORQ_HTTP_SEND_FAILED.
        const bool bad_target = redirects > 0 && rc == CURLE_UNSUPPORTED_PROTOCOL;
        fail(out, bad_target ? VORQ_HTTP_REDIRECT_FAILED : VORQ_HTTP_SEND_FAILED, detail);
    }
}

}  // namespace

VORQ_HTTP_EXPORT int vorq_http_abi_version(void) {
    return VORQ_HTTP_ABI_VERSION;
}

// calloc zeroes every field, so unset body and error stay null; null is returned only when the
// response itself cannot be allocated. The caller owns the result and releases it with
// vorq_http_free.
VORQ_HTTP_EXPORT VorqHttpResponse* vorq_http_perform(const VorqHttpRequest* request) {
    auto* out = static_cast<VorqHttpResponse*>(std::calloc(1, sizeof(VorqHttpResponse)));
    if (out == nullptr) return nullptr;
    if (request == nullptr) {
        fail(*out, VORQ_HTTP_INTERNAL, "invalid request");
        return out;
    }
    try {
        run(*request, *out);
    } catch (...) {
        std::free(out->body);
        std::free(out->error);
        *out = VorqHttpResponse{};
        fail(*out, VORQ_HTTP_INTERNAL, "out of memory");
    }
    return out;
}

// Releases with free all that vorq_http_perform allocated; null is accepted.
VORQ_HTTP_EXPORT void vorq_http_free(VorqHttpResponse* response) {
    if (response == nullptr) return;
    std::free(response->body);
    std::free(response->error);
    std::free(response);
}

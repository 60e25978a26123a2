#include "rpc/curl_library.hpp"

#include <dlfcn.h>

#include <string>

namespace vorq::http {
namespace {

std::string load_failure(const char* reason) {
    return std::string("cannot load libcurl: ") + (reason != nullptr ? reason : "unknown dynamic loader error");
}

// Sets `slot` to the entry point `symbol` of `library`; false when the library lacks it.
template <class Function>
bool take(void* library, const char* symbol, Function& slot) {
    (void)::dlerror();  // a null address is told apart by the loader's error, not by the address
    void* address = ::dlsym(library, symbol);
    if (address == nullptr) return false;
    slot = reinterpret_cast<Function>(address);
    return true;
}

Result<CurlApi> open_and_set_up() {
    Result<CurlApi> library = open_curl_library(k_curl_library);
    if (!library) return library;
    // curl_global_init is not thread-safe: it runs here, under the once-only start of the caller.
    if (const CURLcode rc = library->global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
        return Error(std::string("cannot initialise libcurl: ") + library->easy_strerror(rc));
    }
    return library;
}

}  // namespace

Result<CurlApi> open_curl_library(const char* name) {
    // Lazy binding: the libraries behind libcurl that are not linked "bind now" themselves
    // (Kerberos, RTMP, nghttp2, zlib, brotli, ...) then resolve only the functions a request really
    // calls instead of all their imports up front; the eager binding was an eighth of the work of a
    // whole `vorq qelm workers`. The system's libcurl, libssl and libcrypto are linked "bind now", so
    // they are still bound in full here, and a libcurl that cannot bind still fails this call.
    void* library = ::dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return Error(load_failure(::dlerror()));
    CurlApi api;
    const bool complete = take(library, "curl_global_init", api.global_init) &&
                          take(library, "curl_easy_init", api.easy_init) &&
                          take(library, "curl_easy_setopt", api.easy_setopt) &&
                          take(library, "curl_easy_perform", api.easy_perform) &&
                          take(library, "curl_easy_getinfo", api.easy_getinfo) &&
                          take(library, "curl_easy_cleanup", api.easy_cleanup) &&
                          take(library, "curl_easy_strerror", api.easy_strerror) &&
                          take(library, "curl_slist_append", api.slist_append) &&
                          take(library, "curl_slist_free_all", api.slist_free_all) &&
                          take(library, "curl_url", api.url) &&
                          take(library, "curl_url_set", api.url_set) &&
                          take(library, "curl_url_get", api.url_get) &&
                          take(library, "curl_url_cleanup", api.url_cleanup) &&
                          take(library, "curl_url_strerror", api.url_strerror) &&
                          take(library, "curl_free", api.free);
    if (!complete) {
        Error failure(load_failure(::dlerror()));
        ::dlclose(library);
        return failure;
    }
    return api;  // the library stays open: the table points into it
}

const Result<CurlApi>& curl_library() {
    static const Result<CurlApi> library = open_and_set_up();
    return library;
}

}  // namespace vorq::http

// The system's libcurl, opened at run time. vorq never links libcurl: the HTTP layer opens
// `libcurl.so.4` on its first request and takes the few entry points it uses from it, so a command
// that makes no request never loads libcurl and the thirty-odd libraries behind it, and vorq stays
// one executable with nothing of its own beside it. <curl/curl.h> is read for its types and
// constants only; curl's functions are called through the table below, never by name (which also
// keeps curl's gcc type-check macros around curl_easy_setopt and curl_easy_getinfo out of play).
#pragma once

#include <curl/curl.h>

#include "vorq/error.hpp"

namespace vorq::http {

// The library the HTTP layer opens: libcurl's soname, found the way the dynamic loader finds
// shared libraries.
inline constexpr const char* k_curl_library = "libcurl.so.4";

// The entry points of libcurl that vorq uses, with the types curl.h declares for them.
struct CurlApi {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_strerror) url_strerror = nullptr;
    decltype(&::curl_free) free = nullptr;
};

// Opens the shared library `name` (RTLD_LAZY | RTLD_LOCAL) and takes every entry point of CurlApi
// from it; a library that served them all stays open for the life of the process. Does not run
// curl's global set-up. Error: "cannot load libcurl: {reason}", the reason in the dynamic loader's
// words (library not found or unusable, an entry point missing).
Result<CurlApi> open_curl_library(const char* name);

// The system's libcurl (k_curl_library), opened and set up (curl_global_init) on the first call,
// once per process and safely from any thread; every later call gives the same outcome. Error: as
// open_curl_library, or "cannot initialise libcurl: {reason}" when curl's global set-up fails.
const Result<CurlApi>& curl_library();

}  // namespace vorq::http

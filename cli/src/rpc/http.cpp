#include "rpc/http.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform.hpp"

#ifndef VORQ_HTTP_MODULE_NAME
#define VORQ_HTTP_MODULE_NAME "libvorq_http.so"
#endif

namespace vorq::http {
namespace {

struct Module {
    VorqHttpPerformFn perform = nullptr;
    VorqHttpFreeFn release = nullptr;
    std::string failure;  // why the module is unusable, when `perform` is null
};

// Where the module may be: beside the running executable, then (for programs built in the tree,
// such as the test programs) the module's place in the build directory.
std::vector<std::string> module_candidates() {
    std::vector<std::string> paths;
    if (auto exe = current_executable_path()) {
        paths.push_back((std::filesystem::path(*exe).parent_path() / VORQ_HTTP_MODULE_NAME).string());
    }
#ifdef VORQ_HTTP_MODULE_BUILD_PATH
    paths.emplace_back(VORQ_HTTP_MODULE_BUILD_PATH);
#endif
    return paths;
}

std::string dl_failure() {
    const char* text = ::dlerror();
    return text != nullptr ? text : "unknown dynamic loader error";
}

Module open_module(const std::string& path) {
    Module module;
    // Opened for the life of the process: it is never closed, so nothing of it can dangle.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        module.failure = fmt::format("cannot load the HTTP module {}: {}", path, dl_failure());
        return module;
    }
    auto version = reinterpret_cast<VorqHttpAbiVersionFn>(::dlsym(handle, "vorq_http_abi_version"));
    auto perform = reinterpret_cast<VorqHttpPerformFn>(::dlsym(handle, "vorq_http_perform"));
    auto release = reinterpret_cast<VorqHttpFreeFn>(::dlsym(handle, "vorq_http_free"));
    if (version == nullptr || perform == nullptr || release == nullptr) {
        module.failure = fmt::format("cannot load the HTTP module {}: missing entry points", path);
        return module;
    }
    if (const int found = version(); found != VORQ_HTTP_ABI_VERSION) {
        module.failure = fmt::format("cannot load the HTTP module {}: interface version {}, expected {}", path,
                                     found, VORQ_HTTP_ABI_VERSION);
        return module;
    }
    module.perform = perform;
    module.release = release;
    return module;
}

Module load_module() {
    const std::vector<std::string> candidates = module_candidates();
    for (const std::string& path : candidates) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) return open_module(path);
    }
    Module module;
    module.failure = candidates.empty()
        ? std::string("cannot load the HTTP module: the executable's location is unknown")
        : fmt::format("cannot load the HTTP module: {} not found", candidates.front());
    return module;
}

const Module& module() {
    static const Module loaded = load_module();
    return loaded;
}

const char* method_name(Method method) {
    switch (method) {
        case Method::get: return "GET";
        case Method::post: return "POST";
    }
    return "GET";
}

long clamp_timeout(std::chrono::milliseconds timeout) {
    // curl reads 0 as "no limit": a zero or negative limit becomes the smallest real one.
    return static_cast<long>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, LONG_MAX));
}

}  // namespace

Result<Response> perform(const Request& request) {
    const std::string& url = request.url;
    if (url.find('\0') != std::string::npos) return Error("builder error", {"URL contains a NUL byte"});

    const std::string send_failed = fmt::format("error sending request for url ({})", url);
    const Module& loaded = module();
    if (loaded.perform == nullptr) return Error(send_failed, {loaded.failure});

    VorqHttpRequest raw{};
    raw.method = method_name(request.method);
    raw.url = url.c_str();
    raw.body = request.body.empty() ? nullptr : request.body.data();
    raw.body_size = request.body.size();
    raw.content_type = request.content_type.empty() ? nullptr : request.content_type.c_str();
    raw.timeout_ms = clamp_timeout(request.timeout);
    raw.max_body_size = request.max_body_bytes;
    raw.head_only = request.body_read == BodyRead::head_only ? 1 : 0;

    const std::unique_ptr<VorqHttpResponse, VorqHttpFreeFn> reply(loaded.perform(&raw), loaded.release);
    if (!reply) return Error(send_failed, {"out of memory"});

    const std::string detail = reply->error != nullptr ? reply->error : "unknown failure";
    switch (reply->outcome) {
        case VORQ_HTTP_OK: {
            Response response;
            response.status = reply->status;
            if (reply->body != nullptr) response.body.assign(reply->body, reply->body_size);
            return response;
        }
        case VORQ_HTTP_BAD_URL: return Error("builder error", {detail});
        case VORQ_HTTP_BAD_SCHEME: return Error(fmt::format("builder error for url ({})", url), {detail});
        case VORQ_HTTP_BODY_FAILED:
            return Error(fmt::format("error reading response body for url ({})", url), {detail});
        case VORQ_HTTP_REDIRECT_FAILED:
            return Error(fmt::format("error following redirect for url ({})", url), {detail});
        default: return Error(send_failed, {detail});
    }
}

}  // namespace vorq::http

// Shared pieces of the self-update tests: a downloads fake over HTTPS on 127.0.0.1 whose
// throw-away certificate only these tests trust, digests of texts, and the plain report lines.
#pragma once

#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fake_http.hpp"
#include "helpers.hpp"
#include "platform.hpp"
#include "process.hpp"
#include "tls_identity.hpp"
#include "vorq/crypto.hpp"
#include "vorq/hex.hpp"

namespace vorq::test {

// Reports without colour and requests straight to loopback, whatever the calling environment says.
class UpdateTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("NO_COLOR", "1", 1);
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
        ::setenv("no_proxy", "127.0.0.1,::1,localhost", 1);
    }
};
inline ::testing::Environment* const k_update_test_environment =
    ::testing::AddGlobalTestEnvironment(new UpdateTestEnvironment);

inline std::string digest_of(std::string_view text) {
    return hex_encode(sha256(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

inline const std::string k_artifact(k_artifact_name);
inline const std::string k_index_path = "/api/downloads";
inline const std::string k_artifact_path = "/api/downloads/" + k_artifact;
inline const std::string k_checksum_path = k_artifact_path + ".sha256";

// The downloads endpoint: the index at /api/downloads, the artifact and its checksum file beside it.
class DownloadsFake {
public:
    using Reply = FakeHttpServer::Reply;

    std::string url() const { return server.base_url() + k_index_path; }
    std::string ca_file() const { return tls.certificate_file(); }

    void index(Reply reply) { server.route("GET", k_index_path, std::move(reply)); }
    void checksum(Reply reply) { server.route("GET", k_checksum_path, std::move(reply)); }
    void artifact(Reply reply) { server.route("GET", k_artifact_path, std::move(reply)); }

    // An index listing `size` for the artifact (beside another platform's build).
    static std::string index_listing(std::uint64_t size, std::string_view modified = "2026-03-01T10:00:00Z") {
        return R"({"files":[{"name":"vorq-cli-windows-x86_64.exe","size":7,"modified":"old"},{"name":")" +
               k_artifact + R"(","size":)" + std::to_string(size) + R"(,"modified":")" + std::string(modified) +
               R"("}]})";
    }
    // A checksum file as sha256sum writes it.
    static std::string checksum_line(std::string_view digest) { return std::string(digest) + "  " + k_artifact + "\n"; }

    // Publishes `artifact` with its index entry and checksum file.
    void publish(const std::string& artifact_bytes) {
        index(Reply(200, index_listing(artifact_bytes.size())));
        checksum(Reply(200, checksum_line(digest_of(artifact_bytes)), "text/plain"));
        artifact(Reply(200, artifact_bytes, "application/octet-stream"));
    }

    // The paths requested so far, in order.
    std::vector<std::string> paths() const {
        std::vector<std::string> seen;
        for (const auto& request : server.requests()) seen.push_back(request.path);
        return seen;
    }

    TlsIdentity tls;
    FakeHttpServer server{tls.files()};
};

// The four lines of the start-up check when a newer build is published.
inline std::string newer_build_notice() {
    std::string notice = "\n";
    notice += warn(">>> A newer version of VORQ CLI is available! <<<");
    notice += info("Run `vorq update` to upgrade to the latest version.");
    notice += "\n";
    return notice;
}

}  // namespace vorq::test

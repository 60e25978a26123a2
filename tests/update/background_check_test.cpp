// The start-up check (run_update in background mode) run in this process against the HTTPS
// downloads fake: the notice when the published build differs, and silence in every other case.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>

#include "ops/self_update.hpp"
#include "output.hpp"
#include "update_test_env.hpp"

namespace vorq::test {
namespace {

using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

// Each test gets a fresh downloads fake and temporary folder. The installed executable is a file
// whose content is the installed string, so digest_of(installed) is the digest the check compares
// with.
class BackgroundCheck : public ::testing::Test {
protected:
    DownloadsFake downloads;
    TempDir folder;
    std::string installed = "the installed build";

    UpdateSetup setup() {
        UpdateSetup s;
        s.endpoint = {downloads.url(), downloads.ca_file()};
        s.executable = folder.write("vorq", installed).string();
        // No start delay, so the check begins at once. The 2 s timeout bounds its wait for the
        // checksum reply.
        s.background_timeout = 2s;
        s.background_start_delay = 0ms;
        return s;
    }

    // Runs the check; gives what it printed.
    std::string check(const UpdateSetup& s) {
        // The check must return ok in every case. Any failure shows only as silence in the
        // captured output, never as an error status.
        testing::internal::CaptureStdout();
        const Status result = run_update_with(s, UpdateFlags{.check = true, .yes = false, .background = true});
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(result.ok()) << result.error().message();
        return out;
    }
};

TEST_F(BackgroundCheck, ANewerPublishedBuildGivesTheNoticeAndNothingElse) {
    downloads.checksum(Reply(200, DownloadsFake::checksum_line(digest_of("a newer build")), "text/plain"));
    EXPECT_EQ(check(setup()), newer_build_notice());
    // Only the checksum file is read: no index, no download.
    EXPECT_EQ(downloads.paths(), std::vector<std::string>{k_checksum_path});
}

TEST_F(BackgroundCheck, SilentWhenTheBuildsMatchOrAnythingFails) {
    struct Case {
        const char* what;
        Reply checksum;
    };
    // Every case must print nothing: matching digests in either letter case, a checksum file
    // without a 64-digit piece, an error status, and a reply delayed 60 s, far past the 300 ms
    // timeout.
    const Case cases[] = {
        {"same build", Reply(200, DownloadsFake::checksum_line(digest_of(installed)), "text/plain")},
        {"same build, upper case", Reply(200, [&] {
             std::string upper = digest_of(installed);
             for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return upper;
         }(), "text/plain")},
        {"no digest", Reply(200, "sha256: not published yet\n", "text/plain")},
        {"error status", Reply(503, "busy", "text/plain")},
        {"slower than the time limit", Reply(200, DownloadsFake::checksum_line(digest_of("newer")), "text/plain")
                                           .with_delay(60s)},
    };
    for (const Case& c : cases) {
        downloads.checksum(c.checksum);
        UpdateSetup s = setup();
        s.background_timeout = 300ms;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(check(s), "") << c.what;
        // The 20 s bound shows that the delayed reply is abandoned at the timeout instead of
        // awaited.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << c.what;
    }
}

TEST_F(BackgroundCheck, SilentWhenTheExecutableCannotBeHashedOrThePeerIsNotTrusted) {
    downloads.checksum(Reply(200, DownloadsFake::checksum_line(digest_of("a newer build")), "text/plain"));
    UpdateSetup unreadable = setup();
    // A path that does not exist cannot be hashed.
    unreadable.executable = (folder.path() / "missing").string();
    EXPECT_EQ(check(unreadable), "");

    // The system's trust store does not know the fake's certificate: no reply is taken.
    UpdateSetup untrusted = setup();
    // With the CA file cleared, the endpoint's certificate is checked against the system's trust
    // store.
    untrusted.endpoint.ca_file.clear();
    EXPECT_EQ(check(untrusted), "");

    // A port with nothing listening, so the connection is refused.
    const ClosedLoopbackPort closed;
    UpdateSetup unreachable = setup();
    unreachable.endpoint.url = "https://127.0.0.1:" + std::to_string(closed.port()) + "/api/downloads";
    EXPECT_EQ(check(unreachable), "");
}

TEST_F(BackgroundCheck, TheNoticeWaitsForAnInteractiveScreenToEnd) {
    downloads.checksum(Reply(200, DownloadsFake::checksum_line(digest_of("a newer build")), "text/plain"));
    testing::internal::CaptureStdout();
    {
        // While the scope lives, the notice is held and ordinary output goes through. The notice
        // is written only when the scope ends, so the prompt line comes first in the capture.
        const InteractiveScreenScope prompt;
        const Status result = run_update_with(setup(), UpdateFlags{.check = true, .yes = false, .background = true});
        EXPECT_TRUE(result.ok());
        write_stdout("prompt line\n");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "prompt line\n" + newer_build_notice());
}

}  // namespace
}  // namespace vorq::test

// The file steps of self-update: hashing the installed executable, the sibling paths, writing the
// verified download and staging it beside the executable.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ops/self_update.hpp"
#include "process.hpp"

namespace vorq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Reads the mode bits of the path itself, not of a link's target, so a symbolic link at the path
// is never looked through.
fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions(); }

TEST(UpdateFiles, HashesAFileInBlocksAsSha256sumDoes) {
    const TempDir dir;
    std::string content;
    // Three whole blocks plus 5 bytes, so the last read is short; since 131 is odd, (i * 131 + 7)
    // % 256 runs through all 256 byte values, NUL included (i = 0 gives 7, i = 1 gives 138).
    for (std::size_t i = 0; i < 3 * k_hash_block_bytes + 5; ++i) content += static_cast<char>((i * 131 + 7) % 256);
    const std::string path = dir.write("blob", content).string();
    // An empty file covers the case where reading yields no bytes at all.
    const std::string empty = dir.write("empty", "").string();

    // Debian's coreutils as the oracle.
    test::RunOptions sha256sum;
    // Both files go to one run, and sha256sum prints one line per file in argument order.
    sha256sum.args = {path, empty};
    const test::RunResult oracle = test::run_program("/usr/bin/sha256sum", sha256sum);
    ASSERT_EQ(oracle.code, 0) << oracle.err;
    const auto blob = sha256_file_hex(path);
    const auto nothing = sha256_file_hex(empty);
    ASSERT_TRUE(blob.ok() && nothing.ok());
    // Each line is the lowercase hex digest, two blanks and the path as given, so the expected
    // text is rebuilt the same way.
    EXPECT_EQ(oracle.out, blob.value() + "  " + path + "\n" + nothing.value() + "  " + empty + "\n");
    // The empty file's digest is also pinned to a fixed literal, not only to the external
    // program's output.
    EXPECT_EQ(nothing.value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(UpdateFiles, HashingFailures) {
    const TempDir dir;
    const std::string missing = (dir.path() / "missing").string();
    const auto absent = sha256_file_hex(missing);
    ASSERT_FALSE(absent.ok());
    // The error carries its own message and, as a separate cause, the system's text with the errno
    // number in parentheses.
    EXPECT_EQ(absent.error(), Error("Cannot open " + missing + " for hashing", {"No such file or directory (os error 2)"}));

    // A folder opens but cannot be read: the system's reason alone.
    const auto folder = sha256_file_hex(dir.str());
    ASSERT_FALSE(folder.ok());
    // No cause list here: the system text is the whole message.
    EXPECT_EQ(folder.error(), Error("Is a directory (os error 21)"));
}

TEST(UpdateFiles, SiblingPaths) {
    struct Case {
        std::string path;
        std::string sibling;  // empty: no file name
    };
    const Case cases[] = {
        {"/opt/vorq/bin/vorq", "/opt/vorq/bin/vorq.new"},
        {"/opt/vorq.exe", "/opt/vorq.exe.new"},
        {"vorq", "vorq.new"},
        {"/opt/vorq/", ""},
        {"/", ""},
        {"", ""},
        {"/opt/..", ""},
        {"/opt/.", ""},
    };
    for (const Case& c : cases) {
        // The suffix is appended to the whole file name, extension included, so vorq.exe becomes
        // vorq.exe.new.
        const auto sibling = sibling_with_suffix(c.path, k_staging_suffix);
        // A trailing slash, the root, the empty path and a last component of . or .. all count as
        // having no file name and give one and the same error.
        if (c.sibling.empty()) {
            ASSERT_FALSE(sibling.ok()) << c.path;
            EXPECT_EQ(sibling.error(), Error("Current executable path has no file name")) << c.path;
        } else {
            ASSERT_TRUE(sibling.ok()) << c.path;
            EXPECT_EQ(sibling.value(), c.sibling);
        }
    }
}

class StagingFolder : public ::testing::Test {
protected:
    TempDir dir;
    // Members are initialized in declaration order, so dir must stay above executable, which
    // writes into it; temporary and staged are then derived from executable.
    std::string executable = dir.write("vorq", "running build").string();
    std::string temporary = executable + ".downloading";
    std::string staged = executable + ".new";
};

TEST_F(StagingFolder, TheDownloadTakesTheExecutablesPermissionBitsAndIsStagedOverAnOlderOne) {
    fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // fs::permissions set 0750 first; chmod then adds set-user-ID (04750), while the check on the
    // download below expects 0750 alone.
    ASSERT_EQ(::chmod(executable.c_str(), 04750), 0);  // set-user-ID does not travel
    // Leftovers at both the temporary and the staged path must be overwritten rather than refused.
    dir.write("vorq.downloading", "left over from an earlier try that broke off");
    dir.write("vorq.new", "older staged build");

    // The length 9 keeps the embedded NUL, so a write that stopped at NUL would show in the
    // content check.
    const auto written = write_downloaded_binary(executable, std::string("new\0build", 9));
    ASSERT_TRUE(written.ok()) << written.error().message();
    EXPECT_EQ(written.value(), temporary);
    EXPECT_EQ(dir.read("vorq.downloading"), std::string("new\0build", 9));
    EXPECT_EQ(mode_of(temporary), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    const auto moved = stage_binary(executable, temporary);
    ASSERT_TRUE(moved.ok()) << moved.error().message();
    EXPECT_EQ(moved.value(), staged);
    EXPECT_EQ(dir.read("vorq.new"), std::string("new\0build", 9));
    EXPECT_FALSE(fs::exists(temporary));
    // Staging only renames the download to the .new sibling; the running executable keeps its
    // bytes.
    EXPECT_EQ(dir.read("vorq"), "running build");
}

TEST_F(StagingFolder, ALinkAtTheTemporaryPathIsReplacedNotFollowed) {
    const std::string victim = dir.write("victim", "must stay").string();
    // The link at the temporary path points at an outside file; writing through it would change
    // victim.
    fs::create_symlink(victim, temporary);
    const auto written = write_downloaded_binary(executable, "new build");
    ASSERT_TRUE(written.ok()) << written.error().message();
    EXPECT_FALSE(fs::is_symlink(temporary));
    EXPECT_EQ(dir.read("vorq.downloading"), "new build");
    EXPECT_EQ(dir.read("victim"), "must stay");
}

TEST_F(StagingFolder, WriteAndStageFailuresNameThePath) {
    // Something that cannot be removed sits at the temporary path.
    dir.write("vorq.downloading/inside", "x");
    // Creating the file over the non-empty folder fails with os error 17, reported under the
    // temporary path.
    const auto blocked = write_downloaded_binary(executable, "new build");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), Error("Cannot create staged binary at " + temporary, {"File exists (os error 17)"}));
    // Cleared so the later writes in this test can create the temporary file again.
    fs::remove_all(temporary);

    // The executable is gone by the time its permissions are read: nothing is written.
    const std::string gone = (dir.path() / "gone").string();
    const auto unreadable = write_downloaded_binary(gone, "new build");
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error(),
              Error("Cannot read permissions from " + gone, {"No such file or directory (os error 2)"}));
    // Permissions are read before anything is created, so no temporary file is left behind.
    EXPECT_FALSE(fs::exists(dir.path() / "gone.downloading"));

    // A staged path that cannot be replaced.
    dir.write("vorq.new/inside", "x");
    const auto written = write_downloaded_binary(executable, "new build");
    ASSERT_TRUE(written.ok());
    const auto moved = stage_binary(executable, written.value());
    ASSERT_FALSE(moved.ok());
    // Only the message and the count of causes are checked; the system's text for the failed
    // replacement is not pinned.
    EXPECT_EQ(moved.error().message(), "Cannot stage updated binary at " + staged);
    ASSERT_EQ(moved.error().causes().size(), 1u);
    // A failed stage leaves the verified download in place at the temporary path.
    EXPECT_EQ(dir.read("vorq.downloading"), "new build");

    const auto nameless = write_downloaded_binary(dir.str() + "/", "new build");
    ASSERT_FALSE(nameless.ok());
    // A path ending in a slash fails in the write step with the same error that
    // sibling_with_suffix gives.
    EXPECT_EQ(nameless.error(), Error("Current executable path has no file name"));
}

}  // namespace
}  // namespace vorq

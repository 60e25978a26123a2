// The atomic file writer on real files: no named file while the content is written, the named
// fallback, replace and refuse, permission bits, links, failures that keep the old file, and the
// sweep of stale temporaries of the writer's own pattern.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "file_write.hpp"
#include "helpers.hpp"
#include "process.hpp"

namespace vorq {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::names_in;

// The umask of this process, read without changing it for longer than the call.
mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

FileWriteOptions options_with(ExistingEntry existing, UnnamedFile unnamed) {
    FileWriteOptions options;
    options.existing = existing;
    options.unnamed = unnamed;
    return options;
}

TEST(FileWrite, NoNamedFileHoldsTheContentBeforeItIsComplete) {
    test::TempDir dir;
    const fs::path target = dir.write("w.json", "old");
    for (const ExistingEntry existing : {ExistingEntry::replace, ExistingEntry::refuse}) {
        const fs::path out = existing == ExistingEntry::replace ? target : dir.path() / "new.json";
        FileWriteOptions options = options_with(existing, UnnamedFile::when_supported);
        options.mode = 0600;
        bool looked = false;
        options.before_naming = [&] {
            looked = true;
            // Complete and on disk, yet without a name: the folder shows only what was there.
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"w.json"});
            EXPECT_EQ(dir.read("w.json"), "old");
        };
        ASSERT_EQ(write_file_atomically(out, "new content", options), std::nullopt);
        EXPECT_TRUE(looked);
        EXPECT_EQ(dir.read(out.filename().string()), "new content");
        EXPECT_EQ(mode_of(out), 0600u);
        fs::remove(dir.path() / "new.json");
        dir.write("w.json", "old");
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"w.json"});
}

TEST(FileWrite, WithoutUnnamedFilesAnOwnerOnlyTemporaryOfThePatternHoldsTheContent) {
    test::TempDir dir;
    const fs::path target = dir.write("w.json", "old");
    for (const ExistingEntry existing : {ExistingEntry::replace, ExistingEntry::refuse}) {
        const fs::path out = existing == ExistingEntry::replace ? target : dir.path() / "new.json";
        FileWriteOptions options = options_with(existing, UnnamedFile::never);
        options.mode = 0640;
        std::vector<std::string> seen;
        options.before_naming = [&] {
            seen = names_in(dir.path());
            for (const std::string& name : seen) {
                if (name == "w.json") continue;
                EXPECT_TRUE(is_temporary_name_for(name, out.filename().string())) << name;
                EXPECT_EQ(dir.read(name), "new content");
            }
        };
        ASSERT_EQ(write_file_atomically(out, "new content", options), std::nullopt);
        EXPECT_EQ(seen.size(), 2u);
        EXPECT_EQ(dir.read(out.filename().string()), "new content");
        EXPECT_EQ(mode_of(out), 0640u);
        fs::remove(dir.path() / "new.json");
        dir.write("w.json", "old");
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"w.json"});
}

TEST(FileWrite, RefuseNeverReplacesAnEntryAndReplaceTakesTheLinkItselfOrWritesThrough) {
    for (const UnnamedFile unnamed : {UnnamedFile::when_supported, UnnamedFile::never}) {
        test::TempDir dir;
        const fs::path file = dir.write("old.json", "old");
        fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.json");
        fs::create_symlink(file, dir.path() / "link.json");
        for (const char* name : {"old.json", "dangling.json", "link.json"}) {
            EXPECT_EQ(write_file_atomically(dir.path() / name, "new", options_with(ExistingEntry::refuse, unnamed)),
                      (FileWriteFailure{FileWriteStep::place, EEXIST}))
                << name;
        }
        EXPECT_EQ(dir.read("old.json"), "old");
        EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));

        // Replacing the link: a plain file takes its place, the file it pointed to stays.
        ASSERT_EQ(write_file_atomically(dir.path() / "link.json", "replaced", options_with(ExistingEntry::replace, unnamed)),
                  std::nullopt);
        EXPECT_FALSE(fs::is_symlink(dir.path() / "link.json"));
        EXPECT_EQ(dir.read("old.json"), "old");

        // Writing through a link: the file it points to is replaced, the link stays.
        fs::remove(dir.path() / "link.json");
        fs::create_symlink(file, dir.path() / "link.json");
        FileWriteOptions through = options_with(ExistingEntry::replace, unnamed);
        through.link = TargetLink::write_through;
        ASSERT_EQ(write_file_atomically(dir.path() / "link.json", "through", through), std::nullopt);
        EXPECT_TRUE(fs::is_symlink(dir.path() / "link.json"));
        EXPECT_EQ(dir.read("old.json"), "through");

        // A folder cannot be replaced by a file.
        fs::create_directory(dir.path() / "folder");
        EXPECT_EQ(write_file_atomically(dir.path() / "folder", "x", options_with(ExistingEntry::replace, unnamed)),
                  (FileWriteFailure{FileWriteStep::place, EISDIR}));
        EXPECT_EQ(names_in(dir.path()),
                  (std::vector<std::string>{"dangling.json", "folder", "link.json", "old.json"}));
    }
}

// Written through, every link of a chain stays; the file at its end is replaced or made where the
// last link points (read relative to that link's folder); a loop is refused.
TEST(FileWrite, WritingThroughFollowsTheChainOfLinksToItsEnd) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> links;  // link, what it holds ("@" the folder)
        std::optional<FileWriteFailure> failure;
        std::string written;               // the file that then holds the content, if any
        std::vector<std::string> in_b;     // the entries of b/ afterwards: no temporary among them
    };
    const std::optional<FileWriteFailure> loop = FileWriteFailure{FileWriteStep::create, ELOOP};
    const Case cases[] = {
        {"to a file by its full path", {{"a/w.toml", "@/b/old.toml"}}, std::nullopt, "b/old.toml", {"old.toml"}},
        {"to nothing yet, relative", {{"a/w.toml", "../b/new.toml"}}, std::nullopt, "b/new.toml",
         {"new.toml", "old.toml"}},
        {"through a chain", {{"a/w.toml", "../b/next"}, {"b/next", "new.toml"}}, std::nullopt, "b/new.toml",
         {"new.toml", "next", "old.toml"}},
        {"into a missing folder", {{"a/w.toml", "../none/new.toml"}}, FileWriteFailure{FileWriteStep::create, ENOENT},
         "", {"old.toml"}},
        {"round in a loop", {{"a/w.toml", "x"}, {"a/x", "y"}, {"a/y", "x"}}, loop, "", {"old.toml"}},
        {"to itself", {{"a/w.toml", "w.toml"}}, loop, "", {"old.toml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::create_directories(dir.path() / "a");
        dir.write("b/old.toml", "old");
        for (const auto& [link, pointed] : c.links) {
            const std::string to = pointed.starts_with('@') ? dir.str() + pointed.substr(1) : pointed;
            fs::create_symlink(to, dir.path() / link);
        }
        FileWriteOptions through = options_with(ExistingEntry::replace, UnnamedFile::when_supported);
        through.link = TargetLink::write_through;
        EXPECT_EQ(write_file_atomically(dir.path() / "a/w.toml", "new", through), c.failure);
        std::vector<std::string> in_a;
        for (const auto& [link, pointed] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir.path() / link)) << link;
            if (link.starts_with("a/")) in_a.push_back(link.substr(2));
        }
        std::sort(in_a.begin(), in_a.end());
        EXPECT_EQ(names_in(dir.path() / "a"), in_a);
        if (!c.written.empty()) {
            EXPECT_EQ(dir.read(c.written), "new");
        }
        if (c.written != "b/old.toml") {
            EXPECT_EQ(dir.read("b/old.toml"), "old");
        }
        EXPECT_EQ(names_in(dir.path() / "b"), c.in_b);
    }
}

TEST(FileWrite, PermissionBitsExactKeptOrFromTheUmask) {
    test::TempDir dir;
    const fs::path out = dir.path() / "settings.toml";
    ASSERT_EQ(write_file_atomically(out, "a", FileWriteOptions{}), std::nullopt);
    EXPECT_EQ(mode_of(out), 0666u & ~current_umask());

    ASSERT_EQ(::chmod(out.c_str(), 0604), 0);
    FileWriteOptions keep;
    keep.keep_existing_mode = true;
    keep.mode = 0600;  // only for a new file
    ASSERT_EQ(write_file_atomically(out, "b", keep), std::nullopt);
    EXPECT_EQ(mode_of(out), 0604u);
    EXPECT_EQ(dir.read("settings.toml"), "b");

    const mode_t saved = ::umask(0077);
    FileWriteOptions exact;
    exact.mode = 0755;
    const auto written = write_file_atomically(dir.path() / "program", "c", exact);
    ::umask(saved);
    ASSERT_EQ(written, std::nullopt);
    EXPECT_EQ(mode_of(dir.path() / "program"), 0755u);
}

TEST(FileWrite, AFailedWriteKeepsTheOldFileAndLeavesNothing) {
    for (const UnnamedFile unnamed : {UnnamedFile::when_supported, UnnamedFile::never}) {
        test::TempDir dir;
        const fs::path out = dir.write("w.json", "old");
        // Writes beyond 16 bytes fail (EFBIG), whoever runs the test.
        struct rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &small);
        const auto failed =
            write_file_atomically(out, std::string(100, 'x'), options_with(ExistingEntry::replace, unnamed));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);
        EXPECT_EQ(failed, (FileWriteFailure{FileWriteStep::write, EFBIG}));
        EXPECT_EQ(dir.read("w.json"), "old");
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"w.json"});
    }
    test::TempDir dir;
    EXPECT_EQ(write_file_atomically(dir.path() / "missing" / "w.json", "x", FileWriteOptions{}),
              (FileWriteFailure{FileWriteStep::create, ENOENT}));
}

TEST(FileWrite, TemporaryNamesOfATarget) {
    struct Case {
        std::string target;
        std::string name;
        bool ours;
    };
    const std::string long_name(120, 'n');
    // Built by appends: g++ 12 misreads "." + a temporary as overlapping copies.
    const auto hidden = [](std::string_view stem) { return std::string(".").append(stem).append(".0123456789abcdef.tmp"); };
    const std::vector<Case> cases = {
        {"w.json", ".w.json.0123456789abcdef.tmp", true},
        {"w.json", ".w.json.01234567.tmp", true},  // the settings writer's earlier names
        {"w.json", ".w.json.0123456789ABCDEF.tmp", false},
        {"w.json", ".w.json.0123456789abcde.tmp", false},
        {"w.json", ".w.json.0123456789abcdefa.tmp", false},
        {"w.json", ".w.json.0123456789abcdeg.tmp", false},
        {"w.json", ".w.json.0123456789abcdef.tmp.x", false},
        {"w.json", "w.json.0123456789abcdef.tmp", false},
        {"w.json", ".w.json0123456789abcdef.tmp", false},
        {"w.json", ".x.json.0123456789abcdef.tmp", false},
        {"w.json", ".w.json.x.0123456789abcdef.tmp", false},
        {"w.json", "w.json", false},
        {"w", ".w.json.0123456789abcdef.tmp", false},
        {long_name, hidden(std::string_view(long_name).substr(0, 100)), true},
        {long_name, hidden(long_name), false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_temporary_name_for(c.name, c.target), c.ours) << c.name;
}

TEST(FileWrite, StaleTemporariesOfTheTargetAreSweptAndNothingElse) {
    test::TempDir dir;
    const fs::path victim = dir.write("victim", "must stay");
    const std::vector<std::string> stale = {".w.json.0123456789abcdef.tmp", ".w.json.89abcdef.tmp"};
    for (const std::string& name : stale) dir.write(name, "{\"secret_key_hex\": \"...\"}");
    // Only regular files of the pattern go: a link of the pattern stays and so does what it points to,
    // a folder of the pattern stays, and so do other targets' temporaries and other names.
    fs::create_symlink(victim, dir.path() / ".w.json.fedcba9876543210.tmp");
    fs::create_directory(dir.path() / ".w.json.0000000000000000.tmp");
    dir.write(".other.json.0123456789abcdef.tmp", "another target's");
    dir.write("w.json.bak", "kept");

    ASSERT_EQ(write_file_atomically(dir.path() / "w.json", "new", FileWriteOptions{}), std::nullopt);
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{".other.json.0123456789abcdef.tmp", ".w.json.0000000000000000.tmp",
                                        ".w.json.fedcba9876543210.tmp", "victim", "w.json", "w.json.bak"}));
    EXPECT_EQ(dir.read("victim"), "must stay");
    EXPECT_EQ(dir.read("w.json"), "new");
}

}  // namespace
}  // namespace vorq

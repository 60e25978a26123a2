// The readers of what the downloads endpoint serves: the downloads index (strict JSON records with
// the reader's exact messages) and the digest in a checksum file.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ops/downloads_index.hpp"
#include "ops/self_update.hpp"

namespace vorq {
namespace {

TEST(DownloadsIndex, ReadsEveryEntryInOrderAndSkipsUnknownMembers) {
    // Unknown members are skipped: one repeated at top level and one holding nested values inside
    // a record. Two records with the same name are both kept, in order. A size of the u64 maximum
    // is read exactly.
    const auto index = parse_downloads_index(R"( {"note":"x","files":[
        {"name":"vorq-cli-windows-x86_64.exe","size":0,"modified":"","sha":[1,{"a":null}]},
        {"modified":"2026-03-01 10:00 UTC","size":18446744073709551615,"name":"vorq-cli-linux-x86_64"},
        {"name":"vorq-cli-linux-x86_64","size":5,"modified":"later"}
    ],"note":"repeated members that no record knows are skipped"} )");
    ASSERT_TRUE(index.ok()) << index.error().message();
    const DownloadsIndex expected{{
        {"vorq-cli-windows-x86_64.exe", 0, ""},
        {"vorq-cli-linux-x86_64", std::numeric_limits<std::uint64_t>::max(), "2026-03-01 10:00 UTC"},
        {"vorq-cli-linux-x86_64", 5, "later"},
    }};
    EXPECT_EQ(index.value(), expected);

    // The first entry of a name is the one that counts.
    const RemoteFile* found = find_remote_file(index.value(), "vorq-cli-linux-x86_64");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &index.value().files[1]);
    EXPECT_EQ(find_remote_file(index.value(), "vorq-cli-linux"), nullptr);
    // An empty files array is a valid index.
    EXPECT_TRUE(parse_downloads_index(R"({"files":[]})").ok());
}

TEST(DownloadsIndex, AnyFaultAnywhereMakesTheWholeIndexInvalid) {
    struct Case {
        std::string text;
        std::string message;
    };
    // This valid record is placed before a faulty one, to show that a fault in a later record
    // still fails the whole index.
    const std::string ok = R"({"name":"a","size":1,"modified":"m"})";
    // Each case gives the reader's exact message with its line and column. A duplicate member, a
    // null, a negative, fractional or quoted size, a wrong container, trailing text and a byte
    // that is not UTF-8 are each fatal.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{}", "missing field `files` at line 1 column 2"},
        {R"({"files":[)" + ok + R"(,{"name":"b","size":1}]})", "missing field `modified` at line 1 column 68"},
        {R"({"files":[)" + ok + R"(,{"name":"b","size":1,"modified":null}]})",
         "invalid type: null, expected a string at line 1 column 83"},
        {R"({"files":[{"name":null,"size":1,"modified":"m"}]})",
         "invalid type: null, expected a string at line 1 column 22"},
        {R"({"files":[{"name":"a","name":"b","size":1,"modified":"m"}]})",
         "duplicate field `name` at line 1 column 28"},
        {R"({"files":[],"files":[]})", "duplicate field `files` at line 1 column 19"},
        {R"({"files":[{"name":"a","size":-1,"modified":"m"}]})",
         "invalid value: integer `-1`, expected u64 at line 1 column 31"},
        {R"({"files":[{"name":"a","size":1.5,"modified":"m"}]})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 32"},
        {R"({"files":[{"name":"a","size":18446744073709551616,"modified":"m"}]})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 49"},
        {R"({"files":[{"name":"a","size":"1","modified":"m"}]})",
         "invalid type: string \"1\", expected u64 at line 1 column 32"},
        {R"({"files":[null]})", "invalid type: null, expected struct RemoteFile at line 1 column 14"},
        {R"({"files":[["a",1,"m"]]})", "invalid type: sequence, expected struct RemoteFile at line 1 column 10"},
        {R"({"files":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
        {R"([[]])", "invalid type: sequence, expected struct DownloadsIndex at line 1 column 0"},
        {R"({"files":[]} x)", "trailing characters at line 1 column 14"},
        {R"({"files":[],})", "trailing comma at line 1 column 13"},
        {"{\"files\":[{\"name\":\"\xff\",\"size\":1,\"modified\":\"m\"}]}",
         "invalid unicode code point at line 1 column 21"},
    };
    for (const Case& c : cases) {
        const auto index = parse_downloads_index(c.text);
        ASSERT_FALSE(index.ok()) << c.text;
        EXPECT_EQ(index.error().message(), c.message) << c.text;
        // The error is a single message with no cause chain.
        EXPECT_TRUE(index.error().causes().empty()) << c.text;
    }
}

TEST(DownloadsIndex, NestingDeeperThanTheReaderAllowsIsAnError) {
    // 200 nested arrays sit under an unknown member. Skipped members still count toward the
    // nesting limit, so the reader stops with a recursion error instead of ignoring them.
    const std::string deep = R"({"files":[],"x":)" + std::string(200, '[') + std::string(200, ']') + "}";
    const auto index = parse_downloads_index(deep);
    ASSERT_FALSE(index.ok());
    EXPECT_TRUE(index.error().message().starts_with("recursion limit exceeded")) << index.error().message();
}

// The digest is the first piece, split on white space, made of exactly 64 hex digits, returned in
// lower case.
TEST(ChecksumFile, TheFirstSixtyFourDigitPieceIsTheDigestInLowerCase) {
    const std::string lower = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    const std::string other = std::string(64, 'e');
    struct Case {
        std::string text;
        std::optional<std::string> digest;
    };
    // Pieces of 63 or 65 digits, a digit run with a prefix, or one with a non-hex character are
    // passed over, and a later piece can still qualify. Unicode white space also separates pieces.
    // A byte that is not UTF-8 joins the piece it touches, so other followed by \xff has no
    // digest.
    const Case cases[] = {
        {lower, lower},
        {upper + "  vorq-cli-linux-x86_64\n", lower},
        {lower.substr(1) + " " + other, other},                  // 63 digits, then a digest
        {lower + "0 " + other, other},                            // 65 digits, then a digest
        {"sha256:" + lower, std::nullopt},                        // part of a longer piece
        {lower.substr(0, 63) + "g " + other + " " + lower, other},
        {"\u3000" + upper + "\u00a0file", lower},                // Unicode white space around it
        {"\r\n\t\v\f" + other + "\u2028", other},
        {"\xff " + other, other},                                 // bytes that are not UTF-8 stay in their piece
        {other + "\xff", std::nullopt},
        {"", std::nullopt},
        {"no digest here", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(published_digest(c.text), c.digest) << c.text;
}

TEST(ArtifactSize, TheListedSizeCapsTheDownloadWithinTheFixedLimit) {
    // Without a listing, the fixed limit applies. A listed size becomes the cap, even zero, but it
    // never exceeds the fixed limit, as the u64 maximum shows.
    EXPECT_EQ(artifact_size_limit(nullptr), k_max_artifact_bytes);
    const RemoteFile small{"vorq-cli-linux-x86_64", 12345, "m"};
    EXPECT_EQ(artifact_size_limit(&small), 12345u);
    const RemoteFile empty{"vorq-cli-linux-x86_64", 0, "m"};
    EXPECT_EQ(artifact_size_limit(&empty), 0u);
    const RemoteFile huge{"vorq-cli-linux-x86_64", std::numeric_limits<std::uint64_t>::max(), "m"};
    EXPECT_EQ(artifact_size_limit(&huge), k_max_artifact_bytes);
}

}  // namespace
}  // namespace vorq

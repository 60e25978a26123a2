// The two documents self-update reads from the downloads endpoint, both outside input: the
// downloads index (JSON, the list of published artifacts) and an artifact's checksum file (text
// holding its SHA-256 digest). Pure functions over the received text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorq/error.hpp"

namespace vorq {

// One published artifact.
struct RemoteFile {
    std::string name;      // artifact file name
    std::uint64_t size = 0;    // in bytes
    std::string modified;  // free text, shown only

    bool operator==(const RemoteFile&) const = default;
};

// The downloads index: every published artifact, in the order the endpoint lists them.
struct DownloadsIndex {
    std::vector<RemoteFile> files;

    bool operator==(const DownloadsIndex&) const = default;
};

// Reads the index: one JSON object with the member `files`, an array of objects with the members
// `name` (string), `size` (integer from 0 to 2^64-1) and `modified` (string). Members are matched
// by exact name; other members are skipped; a repeated or missing member, null or any other type
// where a string or an integer belongs, or anything but white space after the document makes the
// whole index invalid. Error: the reader's message with its position, e.g. "missing field
// `modified` at line 1 column 40" or "invalid type: null, expected a string at line 3 column 20".
Result<DownloadsIndex> parse_downloads_index(std::string_view text);

// The first listed artifact named exactly `name`, or nothing.
const RemoteFile* find_remote_file(const DownloadsIndex& index, std::string_view name);

// The published digest in a checksum file: the first piece between Unicode white space that is
// exactly 64 ASCII hexadecimal digits, lowered to lowercase; nothing when no piece qualifies. A
// bare digest and a "digest  file-name" line both qualify; bytes that are not UTF-8 are part of
// their piece, so such a piece never qualifies.
std::optional<std::string> published_digest(std::string_view checksum_text);

}  // namespace vorq

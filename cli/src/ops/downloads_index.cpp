/*
 * Parses the downloads index with the strict JSON reader, finds an artifact in it by name, and
 * pulls a SHA-256 digest out of a checksum file. Each struct is read through a table of fields:
 * the member name, whether it is required, and a callback that stores the value into the object
 * being built, so the reader drives the walk and this code only keeps what it hands over. The
 * digest search is a plain scan over white-space pieces.
 */
#include "ops/downloads_index.hpp"

#include <array>

#include "strict_json.hpp"
#include "vorq/text.hpp"

namespace vorq {

namespace {

using strict_json::JsonReader;

// 64 hexadecimal characters are the text form of a 32-byte SHA-256 digest.
constexpr std::size_t k_digest_length = 64;

RemoteFile read_remote_file(JsonReader& reader) {
    RemoteFile file;
    const std::array<JsonReader::Field, 3> fields{{
        {"name", true, [&file](JsonReader& r) { file.name = std::string(r.read_string().view()); }},
        {"size", true, [&file](JsonReader& r) { file.size = r.read_u64(); }},
        {"modified", true, [&file](JsonReader& r) { file.modified = std::string(r.read_string().view()); }},
    }};
    // All three members are required; the reader reports a missing one under the name
    // "RemoteFile".
    reader.read_struct("RemoteFile", fields, JsonReader::StructForms::object_only);
    return file;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

Result<DownloadsIndex> parse_downloads_index(std::string_view text) {
    DownloadsIndex index;
    const std::array<JsonReader::Field, 1> fields{{
        {"files", true,
         [&index](JsonReader& r) {
             // Elements are appended in document order and duplicates of a name are all kept;
             // find_remote_file then returns the first.
             r.read_seq([&index](JsonReader& element) { index.files.push_back(read_remote_file(element)); });
         }},
    }};
    const Status read = strict_json::read_document(text, strict_json::StringEcho::shown, [&](JsonReader& reader) {
        reader.read_struct("DownloadsIndex", fields, JsonReader::StructForms::object_only);
    });
    // On failure the partly filled index is dropped and only the reader's error is returned.
    if (!read) return read.error();
    return index;
}

const RemoteFile* find_remote_file(const DownloadsIndex& index, std::string_view name) {
    for (const RemoteFile& file : index.files)
        if (file.name == name) return &file;
    return nullptr;
}

std::optional<std::string> published_digest(std::string_view checksum_text) {
    for (const std::string_view piece : split_white_space(checksum_text)) {
        // The length test comes first so file names and other words are skipped before any digit
        // check.
        if (piece.size() != k_digest_length) continue;
        bool hex = true;
        // Once one character fails, hex stays false for the rest of the piece.
        for (const char c : piece) hex = hex && is_hex_digit(c);
        if (!hex) continue;
        std::string digest(piece);
        // Uppercase digits are lowered so "AB..." and "ab..." give the same digest.
        for (char& c : digest)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        return digest;
    }
    return std::nullopt;
}

}  // namespace vorq

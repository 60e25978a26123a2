// Fuzz target of what the downloads endpoint serves: any bytes as a downloads index and as a
// checksum file. A reader's error is a normal outcome. An index that reads must be JSON to an
// independent reader (nlohmann-json) with the same entries; a digest that is found must be 64
// lowercase hexadecimal digits that stand in the text (in either case).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ops/downloads_index.hpp"

namespace {

void check_against_independent_reader(std::string_view text, const vorq::DownloadsIndex& index) {
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("files")) std::abort();
    const nlohmann::json& files = document["files"];
    if (!files.is_array() || files.size() != index.files.size()) std::abort();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const nlohmann::json& file = files[i];
        const vorq::RemoteFile& read = index.files[i];
        if (!file.is_object() || !file["name"].is_string() || !file["modified"].is_string() ||
            !file["size"].is_number_unsigned()) {
            std::abort();
        }
        if (file["name"].get<std::string>() != read.name || file["modified"].get<std::string>() != read.modified ||
            file["size"].get<std::uint64_t>() != read.size) {
            std::abort();
        }
        if (vorq::find_remote_file(index, read.name) == nullptr) std::abort();
    }
}

void check_digest(std::string_view text, const std::string& digest) {
    if (digest.size() != 64) std::abort();
    for (const char c : digest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (lowered.find(digest) == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto index = vorq::parse_downloads_index(text)) check_against_independent_reader(text, index.value());
    if (const auto digest = vorq::published_digest(text)) check_digest(text, *digest);
    return 0;
}

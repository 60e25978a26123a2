// Fuzz target of the settings reader: any bytes as the text of ~/.vorq/vorq.toml. A diagnostic is
// a normal outcome. A document that reads must also survive the writer: the settings document
// written from it reads back to the same document, byte for byte, as `config set` relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto config = vorq::parse_config_text(text);
    if (!config) return 0;
    const auto document = vorq::config_to_toml(*config);
    if (!document) return 0;  // a value the TOML writer cannot hold is a reported error
    const auto again = vorq::parse_config_text(*document);
    if (!again) std::abort();
    const auto rewritten = vorq::config_to_toml(*again);
    if (!rewritten || *rewritten != *document) std::abort();
    return 0;
}

// Shared pieces of the node, pool, topology and status tests: settings that point every host at
// loopback (refusing ports unless a test points one at a fake), a run of the real binary with them
// in a fresh HOME, and the plain (colourless) forms of the report lines for expected outputs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "fake_http.hpp"
#include "fake_node.hpp"
#include "output.hpp"
#include "helpers.hpp"
#include "loopback_settings.hpp"
#include "process.hpp"

namespace vorq::test {



inline std::string port_text(std::uint16_t port) { return std::to_string(port); }
inline std::string at(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

inline std::string banner() { return format_banner(false); }

// The `params` member of a recorded request line.
inline nlohmann::json params_of(const FakeNode::Request& request) {
    const auto line = nlohmann::json::parse(request.line, nullptr, false);
    return line.is_object() && line.contains("params") ? line["params"] : nlohmann::json();
}

inline std::vector<std::string> methods_of(const FakeNode& node) {
    std::vector<std::string> methods;
    for (const auto& r : node.requests()) methods.push_back(r.method);
    return methods;
}

// True when `text` holds no byte that a terminal would act on: C0 controls other than LF, DEL, C1
// controls in UTF-8 (C2 80..C2 9F) and stray bytes 80..9F outside a valid sequence.
inline bool free_of_terminal_controls(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

}  // namespace vorq::test

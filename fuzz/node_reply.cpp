// Fuzz target of the node reply decoder: any bytes as one reply line, read exactly as the node
// client reads it for the call with id 1. A failure kind is a normal outcome; its report (which
// quotes parts of the reply) is built as the caller would print it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "vorq/node.hpp"
#include "vorq/node_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto reply = vorq::read_reply_line(line, 1, "getChainInfo");
    if (const auto* error = std::get_if<vorq::NodeRpcError>(&reply)) {
        const std::string report = vorq::node_rpc_failure("127.0.0.1", 8545, *error).report();
        static_cast<void>(report);
    }
    return 0;
}

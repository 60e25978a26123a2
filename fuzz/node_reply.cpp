// Fuzz target of the node reply decoder: any bytes as one reply line, read exactly as the node
// client reads it for the call with id 1. A failure kind is a normal outcome; its report (which
// quotes parts of the reply) is built as the caller would print it. The bounded reader, read alone
// on the same bytes with no limit, must ask at its looks for at least the heap the reading takes:
// a step that takes more than it priced would let a reply past the memory bound.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "vorq/heap_gauge.hpp"
#include "vorq/json_read.hpp"
#include "vorq/node.hpp"
#include "vorq/node_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto reply = vorq::read_reply_line(line, 1, "getChainInfo");
    if (const auto* error = std::get_if<vorq::NodeRpcError>(&reply)) {
        const std::string report = vorq::node_rpc_failure("127.0.0.1", 8545, *error).report();
        static_cast<void>(report);
    }

    // What one step may take past its look beside what it priced: a value's own small blocks.
    constexpr std::size_t k_step = 1024;
    std::size_t asked = 0;
    vorq::reset_heap_peak();
    {
        const auto read = vorq::read_json(line, vorq::JsonReadOptions{.heap_limit = SIZE_MAX,
                                                                      .invalid_utf8 = vorq::InvalidUtf8::mend,
                                                                      .most_heap_asked = &asked});
    }
    if (vorq::heap_peak() > asked + k_step) {
        std::fprintf(stderr, "reading took %zu bytes of heap; its looks asked for %zu\n", vorq::heap_peak(), asked);
        std::abort();
    }
    return 0;
}

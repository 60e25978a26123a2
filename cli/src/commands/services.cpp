/*
 * Declares the optional SERVICE positional with its default for the service commands, and reads
 * the word back, or an empty word.
 */
#include "commands/services.hpp"

namespace vorq {

void add_service_all_argument(CLI::App& command) { add_text_positional(command, "service", "", "all"); }

void add_service_node_argument(CLI::App& command) { add_text_positional(command, "service", "", "node"); }

std::string service_word_from_matches(const CLI::App& command) {
    return text_value(command, "service").value_or("");
}

}  // namespace vorq

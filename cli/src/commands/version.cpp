/*
 * Prints the version report: the fixed binary, release, workspace and artifact texts, the node
 * host and agent model from the config, and the config path only when config_path yields one.
 * Three update hints follow.
 */
#include "commands/version.hpp"

#include "grammar.hpp"
#include "output.hpp"
#include "platform.hpp"

namespace vorq {

void print_version(const Config& config) {
    print_header("VORQ CLI Version");
    print_kv("Binary", "vorq");
    print_kv("Version", k_version);
    print_kv("Release", k_release_text);
    print_kv("Workspace", k_workspace_text);
    print_kv("Node host", config.node.rpc_host);
    print_kv("Agent model", config.agent.model);
    print_kv("Artifact", k_artifact_name);
    if (auto path = config_path()) print_kv("Config", path.value());
    write_stdout("\n");
    print_info("Update commands:");
    write_stdout(
        "  1. Check published artifact: vorq update --check\n"
        "  2. Install latest artifact:  vorq update --yes\n"
        "  3. Remote containers still use: vorq deploy update\n");
    write_stdout("\n");
}

}  // namespace vorq

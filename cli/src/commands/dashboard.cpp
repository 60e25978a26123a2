#include "commands/dashboard.hpp"

#include "child_process.hpp"
#include "output.hpp"
#include "platform.hpp"

namespace vorq {

std::string dashboard_url(const Config& config) { return "http://" + config.node.rpc_host + ":3000"; }

Status run_dashboard(const Config& config) {
    const std::string url = dashboard_url(config);
    print_info("Opening " + url);
    // Started with the address as its one argument, never through a shell, and left to run.
    return start_child_detached(ChildCommand{std::string(k_url_opener), {url}, {}});
}

}  // namespace vorq

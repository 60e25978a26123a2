#include "commands/dashboard.hpp"

#include "output.hpp"
#include "platform.hpp"

namespace vorq {

std::string dashboard_url(const Config& config) { return "http://" + config.node.rpc_host + ":3000"; }

Status run_dashboard(const Config& config) {
    const std::string url = dashboard_url(config);
    print_info("Opening " + url);
    return open_url(url);
}

}  // namespace vorq

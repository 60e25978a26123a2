// The two views with the time limits given on the command line, for the screen tests: the
// refresh period, the node's connect and exchange limits (no retries) and the agent's limits.
//
//   vorq_view_driver explorer|monitor SETTINGS PERIOD_MS NODE_MS AGENT_MS [LINGER_MS]
//
// It reads SETTINGS like vorq does and ends like vorq: 0 after the quit key, 1 with the error
// report on standard error. With LINGER_MS it first writes "view ended" and stays that long, as
// vorq stays when the menu goes on after a view.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "commands/explorer.hpp"
#include "commands/monitor.hpp"
#include "output.hpp"
#include "runtime.hpp"
#include "terminal_text.hpp"

int main(int argc, char** argv) {
    using std::chrono::milliseconds;
    if (argc != 6 && argc != 7) return 2;
    const std::string view = argv[1];
    auto config = vorq::load_config(std::string(argv[2]));
    if (!config) {
        vorq::write_stderr(config.error().report());
        return 1;
    }
    const milliseconds period(std::stoll(argv[3]));
    vorq::NodeRpcOptions node;
    node.connect_timeout = node.request_timeout = milliseconds(std::stoll(argv[4]));
    node.max_retries = 0;
    const milliseconds agent(std::stoll(argv[5]));

    vorq::Status result;
    if (view == "explorer") {
        vorq::ExplorerOptions options;
        options.view.refresh_period = period;
        options.node = node;
        result = vorq::run_explorer(*config, options);
    } else {
        vorq::MonitorOptions options;
        options.view.refresh_period = period;
        options.limits = {node, agent, agent};
        result = vorq::run_monitor(*config, options);
    }
    if (!result) vorq::write_stderr(vorq::terminal_lines(result.error().report()));
    const int code = result ? 0 : 1;
    if (argc == 7) {
        (void)!::write(STDOUT_FILENO, "view ended\r\n", 12);
        std::this_thread::sleep_for(milliseconds(std::stoll(argv[6])));
    }
    // A refresh may still be waiting on a node: the process ends without it, as vorq does.
    if (vorq::detached_tasks_started()) std::_Exit(code);
    return code;
}

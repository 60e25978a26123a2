// vorq as the settings-lock tests run it: the program itself, except that a change of the
// settings waits for the settings lock at most VORQ_TESTING_CONFIG_LOCK_WAIT_MS milliseconds (the
// built-in wait when unset). Only this test build reads the variable; it is never installed.
#include <chrono>
#include <cstdlib>

#include "config/config.hpp"
#include "entry.hpp"

int main(int argc, char** argv) {
    if (const char* wait = std::getenv("VORQ_TESTING_CONFIG_LOCK_WAIT_MS")) {
        vorq::replace_config_lock_wait(std::chrono::milliseconds(std::strtoll(wait, nullptr, 10)));
    }
    return vorq::run_main(argc, argv);
}

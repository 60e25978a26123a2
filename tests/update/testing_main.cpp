// vorq as the self-update tests and the update benchmark run it: the program itself, except that
// its updates go to the downloads endpoint named by VORQ_TESTING_DOWNLOADS_URL and trust the
// certificate authorities in the PEM file named by VORQ_TESTING_DOWNLOADS_CA (the system's store
// when unset). Only this test build reads the two variables; it is never installed.
#include <cstdlib>

#include "entry.hpp"
#include "ops/self_update.hpp"

int main(int argc, char** argv) {
    if (const char* url = std::getenv("VORQ_TESTING_DOWNLOADS_URL")) {
        const char* ca_file = std::getenv("VORQ_TESTING_DOWNLOADS_CA");
        vorq::replace_update_endpoint({url, ca_file != nullptr ? ca_file : ""});
    }
    return vorq::run_main(argc, argv);
}

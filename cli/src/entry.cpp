#include "entry.hpp"

#include "output.hpp"

namespace vorq {

int run_main(int, char**) {
    print_info("vorq");
    return 0;
}

}  // namespace vorq

/*
 * Hands the process arguments to vorq::run_main and returns its exit status.
 */
#include "entry.hpp"

int main(int argc, char** argv) { return vorq::run_main(argc, argv); }

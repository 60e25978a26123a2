#include "menu_loop.hpp"

#include "output.hpp"

namespace vorq {

namespace {

Status print_root_help() {
    auto root = build_cli_command_for(std::string_view());
    write_stdout(help_text(*root, "vorq") + "\n");
    return {};
}

}  // namespace

Status run_menu_loop(const Cli&) { return print_root_help(); }

}  // namespace vorq

#include "commands/config.hpp"

#include "output.hpp"

namespace vorq {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

Status run_config_command(const Config& config, const ConfigCommand& command) {
    return std::visit(Overloaded{
                          [&](const config_command::Show&) -> Status {
                              Result<std::string> document = config_to_toml(config);
                              if (!document) return std::move(document).error();
                              write_stdout(*document + "\n");
                              return {};
                          },
                          [](const config_command::Set& set) -> Status { return set_config_value(set.key, set.value); },
                          [](const config_command::Path&) -> Status {
                              Result<std::string> path = config_path();
                              if (!path) return std::move(path).error();
                              write_stdout(*path + "\n");
                              return {};
                          },
                          [&](const config_command::Validate&) -> Status { return print_validation_report(config); },
                      },
                      command);
}

}  // namespace vorq

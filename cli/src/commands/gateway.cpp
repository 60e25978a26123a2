/*
 * Implements the helpers shared by the service gateway commands: health checks that print one
 * status line and return whether the service can be used, number and reply formatting, and the
 * judgement of an action's reply. agent_reachable and print_service_health each tell two cases
 * apart and print different lines for them: a probe that could not be made at all (an error
 * Result), and a service that was asked but did not answer healthy. action_failure turns a
 * transport error or a non-2xx status into an ActionFailure, and action_failed then wraps that
 * into the Error that ends the command.
 */
#include "commands/gateway.hpp"

#include <fmt/format.h>

#include "output.hpp"
#include "terminal_text.hpp"

namespace vorq {

std::string trim_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

bool agent_reachable(const std::string& base, std::chrono::milliseconds limit) {
    const Result<bool> healthy = agent_rpc::health(base, limit);
    if (!healthy) {
        // Nothing was asked of the service: the HTTP layer itself is unusable, and says why.
        print_error(fmt::format("AI Native agent at {} \u2014 {}", base, healthy.error().message()));
        return false;
    }
    // True means the probe answered healthy; false means the probe was made but the service was
    // not healthy.
    if (*healthy) return true;
    print_error(fmt::format("AI Native agent unreachable at {}", base));
    print_info("Start with: vorq agent start");
    return false;
}

bool print_service_health(std::string_view name, const ServiceReads& service, std::string_view start_word) {
    const Result<bool> healthy = service.healthy();
    if (!healthy) {
        // The probe could not be made at all: say why instead of calling the service down.
        print_warn(fmt::format("{} unavailable: {}", name, healthy.error().message()));
        return false;
    }
    if (!*healthy) {
        print_error(fmt::format("{} unreachable at {}", name, service.base()));
        print_info(fmt::format("Start with: vorq start {}", start_word));
        return false;
    }
    print_ok(fmt::format("{} online at {}", name, service.base()));
    return true;
}

// The precision is a nested format field, so fixed_point(1.5, 3) gives "1.500".
std::string fixed_point(double value, int digits) { return fmt::format("{:.{}f}", value, digits); }

void print_reply(const nlohmann::json& reply) { write_stdout_json("", reply, 2); }

bool status_is_success(int status) { return status >= 200 && status <= 299; }

std::string refused_status_text(int status) { return fmt::format("HTTP status {}", status); }

std::optional<ActionFailure> action_failure(const Result<agent_rpc::JsonReply>& reply) {
    if (!reply) {
        // The outermost message comes first, then each of the error's own causes in order, so the
        // command's error keeps the whole chain.
        std::vector<std::string> causes{reply.error().message()};
        causes.insert(causes.end(), reply.error().causes().begin(), reply.error().causes().end());
        return ActionFailure{reply.error().message(), std::move(causes)};
    }
    if (!status_is_success(reply->status)) {
        std::string refused = refused_status_text(reply->status);
        // A refused status has no deeper chain: its text, such as "HTTP status 404", is both the
        // report line and the only cause.
        return ActionFailure{refused, {refused}};
    }
    return std::nullopt;
}

Error action_failed(std::string_view action, ActionFailure failure) {
    return Error(fmt::format("{} failed", action), std::move(failure.causes));
}

CLI::Validator non_empty_identifier() {
    // In CLI11's convention an empty returned string accepts the value, and any other string is
    // the error shown.
    return CLI::Validator([](std::string& value) -> std::string { return value.empty() ? "must not be empty" : ""; },
                          "", "identifier");
}

}  // namespace vorq

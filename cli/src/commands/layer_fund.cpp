/*
 * Implements the layer-fund commands: it registers the four subcommands, maps the matched one to a
 * LayerFundAction and runs that action against the daemon with one GET. fetch builds the request
 * with a fixed body limit. read_reply turns the response into an optional JSON value. For an
 * unreachable or non-2xx daemon it prints one error line and gives nothing, so the command still
 * succeeds; only a body that is not JSON becomes an Error. run_list and run_balance print the
 * `data` member of that reply, and run_status reads only the head of /health.
 */
#include "commands/layer_fund.hpp"

#include <fmt/format.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "output.hpp"
#include "rpc/http.hpp"
#include "rpc/reply.hpp"
#include "terminal_text.hpp"

namespace vorq {

namespace {

using nlohmann::json;

// Takes a long status but keeps the same 200-299 range as gateway's status_is_success.
bool success(long status) { return status >= 200 && status <= 299; }

// The HTTP layer's description of a failure: its message and each cause, joined by ": ".
std::string failure_text(const Error& error) {
    std::string text = error.message();
    // For example, the message "connect failed" with the cause "refused" gives "connect failed:
    // refused".
    for (const std::string& cause : error.causes()) text.append(": ").append(cause);
    return text;
}

Result<http::Response> fetch(std::string_view base, std::string_view path, http::BodyRead body_read,
                             std::chrono::milliseconds timeout) {
    http::Request request;
    request.method = http::Method::get;
    request.url.append(base).append(path);
    request.timeout = timeout;
    request.body_read = body_read;
    // The JSON body limit applies to every request made here, including the head-only health read.
    request.max_body_bytes = reply::k_max_json_body_bytes;
    return http::perform(request);
}

// The daemon's 2xx JSON reply to GET base+path. Nothing when the daemon could not be reached or
// refused (its error line is printed); an error when the reply is not JSON.
Result<std::optional<JsonValue>> read_reply(std::string_view base, std::string_view path,
                                            std::chrono::milliseconds timeout) {
    const auto response = fetch(base, path, http::BodyRead::full, timeout);
    if (!response) {
        print_error(fmt::format("Connection error: {}", failure_text(response.error())));
        // An empty optional, not an error: the printed line is the whole report and the caller
        // returns success.
        return std::optional<JsonValue>();
    }
    if (!success(response->status)) {
        print_error(fmt::format("HTTP error: {}", http::status_text(response->status)));
        return std::optional<JsonValue>();
    }
    auto value = reply::decode_json_body(response->body);
    // Only a 2xx body that fails to decode ends the command with an error.
    if (!value) return std::move(value).error();
    return std::optional<JsonValue>(std::move(value).value());
}

void run_status(const LayerFundFamily& family, std::string_view base, std::chrono::milliseconds timeout) {
    // Health needs only the status, so the body is not read.
    const auto response = fetch(base, "/health", http::BodyRead::head_only, timeout);
    if (!response) {
        print_error(fmt::format("{} unreachable: {}", family.service, failure_text(response.error())));
    } else if (!success(response->status)) {
        print_error(fmt::format("{} unhealthy: {}", family.service, http::status_text(response->status)));
    } else {
        print_ok(fmt::format("{} daemon is healthy", family.service));
    }
}

std::string entry_line(const LayerFundList& list, const json& entry) {
    const auto text = [&entry](std::string_view member) {
        // A member that is missing or is not text shows as "?", and daemon text goes through
        // terminal_text before it is printed.
        return terminal_text(reply::text_member(entry, member).value_or("?"));
    };
    std::string line = fmt::format("  [{}] {}", text("status"), text(list.title_member));
    if (!list.detail_member.empty()) line += fmt::format(" ({})", text(list.detail_member));
    // An amount that is missing or is not an unsigned integer prints as 0. For example, status
    // "open", title "Fold A", detail "x" and amount 12 give "  [open] Fold A (x) — 12 VORQ".
    line += fmt::format(" \u2014 {} VORQ\n", reply::unsigned_member(entry, list.amount_member).value_or(0));
    return line;
}

Status run_list(const LayerFundList& list, std::string_view base, std::chrono::milliseconds timeout) {
    auto reply = read_reply(base, list.path, timeout);
    if (!reply) return std::move(reply).error();
    // The daemon was unreachable or refused the request; its line is already printed and the
    // command succeeds.
    if (!reply->has_value()) return {};
    const json* entries = reply::list_member(*reply->value(), "data");
    // No list under "data": the list's no_list text is printed instead of a header.
    if (entries == nullptr) {
        print_info(list.no_list);
        return {};
    }
    // The header counts every entry, including those past the display limit.
    print_header(fmt::format("{} ({})", list.title, entries->size()));
    std::size_t shown = 0;
    for (const json& entry : *entries) {
        // The test happens before the increment: with 25 entries, entries 0-19 print and the next
        // check sees shown == 20 and stops, so exactly k_layer_fund_max_entries are shown.
        if (shown++ == k_layer_fund_max_entries) break;
        write_stdout(entry_line(list, entry));
    }
    return {};
}

Status run_balance(const LayerFundFamily& family, std::string_view base, std::chrono::milliseconds timeout) {
    auto reply = read_reply(base, "/api/v1/fund/balance", timeout);
    if (!reply) return std::move(reply).error();
    if (!reply->has_value()) return {};
    const json& body = *reply->value();
    // A reply that is not an object, or that has no "data", prints nothing and still succeeds.
    if (!body.is_object()) return {};
    const auto data = body.find("data");
    if (data == body.end()) return {};
    // Amounts in tessers; a member that is not an unsigned integer (or a `data` that is not an
    // object) counts as 0.
    const auto amount = [&data](std::string_view member) { return reply::unsigned_member(*data, member).value_or(0); };
    const std::uint64_t accumulated = amount("total_accumulated");
    const std::uint64_t disbursed = amount("total_disbursed");
    print_header(family.fund_header);
    write_stdout(fmt::format("  Accumulated: {} tessers\n", accumulated));
    write_stdout(fmt::format("  Disbursed:   {} tessers\n", disbursed));
    // Available is clamped at 0. With accumulated 100 and disbursed 150 it shows 0, where the
    // unsigned subtraction would wrap around.
    write_stdout(fmt::format("  Available:   {} tessers\n", disbursed > accumulated ? 0 : accumulated - disbursed));
    write_stdout(fmt::format("  Last block:  {}\n", amount("last_block_height")));
    return {};
}

}  // namespace

void add_layer_fund_commands(CLI::App& group, const LayerFundFamily& family) {
    add_leaf_command(group, "status", fmt::format("Health check the {} daemon", family.service));
    add_leaf_command(group, family.first.word, family.first.about);
    add_leaf_command(group, family.second.word, family.second.about);
    add_leaf_command(group, "balance", "Show fund balance");
}

ReadResult<LayerFundAction> layer_fund_action_from_matches(const CLI::App& group, const LayerFundFamily& family) {
    const CLI::App* sub = matched_subcommand(group);
    if (sub == nullptr) return ReadError::missing_subcommand();
    const std::string& word = sub->get_name();
    // The fixed words are tested before the family's own words, so a list word equal to "status"
    // or "balance" would never be reached.
    if (word == "status") return LayerFundAction::status;
    if (word == family.first.word) return LayerFundAction::first_list;
    if (word == family.second.word) return LayerFundAction::second_list;
    if (word == "balance") return LayerFundAction::balance;
    return ReadError::invalid_subcommand(word);
}

Status run_layer_fund(const LayerFundFamily& family, LayerFundAction action, std::string_view base,
                      std::chrono::milliseconds timeout) {
    switch (action) {
        // run_status prints its result and returns nothing, so status always succeeds.
        case LayerFundAction::status: run_status(family, base, timeout); return {};
        case LayerFundAction::first_list: return run_list(family.first, base, timeout);
        case LayerFundAction::second_list: return run_list(family.second, base, timeout);
        case LayerFundAction::balance: return run_balance(family, base, timeout);
    }
    // Reached only for a value outside the four enumerators, and gives success.
    return {};
}

}  // namespace vorq

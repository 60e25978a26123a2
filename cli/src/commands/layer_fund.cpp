#include "commands/layer_fund.hpp"

#include <fmt/format.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "output.hpp"
#include "rpc/http.hpp"
#include "rpc/reply.hpp"
#include "terminal_text.hpp"
#include "vorq/json_text.hpp"

namespace vorq {

namespace {

using nlohmann::json;

// Deeper replies are refused: printing and freeing a JSON value recurse once per level.
constexpr std::size_t k_max_json_depth = 128;

struct ReasonPhrase {
    long code;
    std::string_view phrase;
};

// The standard reason phrases of the registered HTTP status codes.
constexpr ReasonPhrase k_reason_phrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

bool success(long status) { return status >= 200 && status <= 299; }

// The HTTP layer's description of a failure: its message and each cause, joined by ": ".
std::string failure_text(const Error& error) {
    std::string text = error.message();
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
    return http::perform(request);
}

Result<json> decode(const std::string& body) {
    static constexpr const char* k_decode_failed = "error decoding response body";
    if (json_too_deep_at(body, k_max_json_depth)) {
        return Error(k_decode_failed, {fmt::format("JSON nested deeper than {} levels", k_max_json_depth)});
    }
    try {
        return json::parse(body);
    } catch (const json::parse_error& e) {
        return Error(k_decode_failed, {json_error_text(e)});
    }
}

// The daemon's 2xx JSON reply to GET base+path. Nothing when the daemon could not be reached or
// refused (its error line is printed); an error when the reply is not JSON.
Result<std::optional<json>> read_reply(std::string_view base, std::string_view path,
                                       std::chrono::milliseconds timeout) {
    const auto response = fetch(base, path, http::BodyRead::full, timeout);
    if (!response) {
        print_error(fmt::format("Connection error: {}", failure_text(response.error())));
        return std::optional<json>();
    }
    if (!success(response->status)) {
        print_error(fmt::format("HTTP error: {}", http_status_text(response->status)));
        return std::optional<json>();
    }
    auto value = decode(response->body);
    if (!value) return std::move(value).error();
    return std::optional<json>(std::move(value).value());
}

void run_status(const LayerFundFamily& family, std::string_view base, std::chrono::milliseconds timeout) {
    const auto response = fetch(base, "/health", http::BodyRead::head_only, timeout);
    if (!response) {
        print_error(fmt::format("{} unreachable: {}", family.service, failure_text(response.error())));
    } else if (!success(response->status)) {
        print_error(fmt::format("{} unhealthy: {}", family.service, http_status_text(response->status)));
    } else {
        print_ok(fmt::format("{} daemon is healthy", family.service));
    }
}

std::string entry_line(const LayerFundList& list, const json& entry) {
    const auto text = [&entry](std::string_view member) {
        return terminal_text(reply::text_member(entry, member).value_or("?"));
    };
    std::string line = fmt::format("  [{}] {}", text("status"), text(list.title_member));
    if (!list.detail_member.empty()) line += fmt::format(" ({})", text(list.detail_member));
    line += fmt::format(" \u2014 {} VORQ\n", reply::unsigned_member(entry, list.amount_member).value_or(0));
    return line;
}

Status run_list(const LayerFundList& list, std::string_view base, std::chrono::milliseconds timeout) {
    auto reply = read_reply(base, list.path, timeout);
    if (!reply) return std::move(reply).error();
    if (!reply->has_value()) return {};
    const json* entries = reply::list_member(**reply, "data");
    if (entries == nullptr) {
        print_info(list.no_list);
        return {};
    }
    print_header(fmt::format("{} ({})", list.title, entries->size()));
    std::size_t shown = 0;
    for (const json& entry : *entries) {
        if (shown++ == k_layer_fund_max_entries) break;
        write_stdout(entry_line(list, entry));
    }
    return {};
}

Status run_balance(const LayerFundFamily& family, std::string_view base, std::chrono::milliseconds timeout) {
    auto reply = read_reply(base, "/api/v1/fund/balance", timeout);
    if (!reply) return std::move(reply).error();
    if (!reply->has_value() || !(*reply)->is_object()) return {};
    const auto data = (*reply)->find("data");
    if (data == (*reply)->end()) return {};
    // Amounts in tessers; a member that is not an unsigned integer (or a `data` that is not an
    // object) counts as 0.
    const auto amount = [&data](std::string_view member) { return reply::unsigned_member(*data, member).value_or(0); };
    const std::uint64_t accumulated = amount("total_accumulated");
    const std::uint64_t disbursed = amount("total_disbursed");
    print_header(family.fund_header);
    write_stdout(fmt::format("  Accumulated: {} tessers\n", accumulated));
    write_stdout(fmt::format("  Disbursed:   {} tessers\n", disbursed));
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
    if (word == "status") return LayerFundAction::status;
    if (word == family.first.word) return LayerFundAction::first_list;
    if (word == family.second.word) return LayerFundAction::second_list;
    if (word == "balance") return LayerFundAction::balance;
    return ReadError::invalid_subcommand(word);
}

Status run_layer_fund(const LayerFundFamily& family, LayerFundAction action, std::string_view base,
                      std::chrono::milliseconds timeout) {
    switch (action) {
        case LayerFundAction::status: run_status(family, base, timeout); return {};
        case LayerFundAction::first_list: return run_list(family.first, base, timeout);
        case LayerFundAction::second_list: return run_list(family.second, base, timeout);
        case LayerFundAction::balance: return run_balance(family, base, timeout);
    }
    return {};
}

std::string http_status_text(long code) {
    for (const ReasonPhrase& entry : k_reason_phrases)
        if (entry.code == code) return fmt::format("{} {}", code, entry.phrase);
    return fmt::format("{} <unknown status code>", code);
}

}  // namespace vorq

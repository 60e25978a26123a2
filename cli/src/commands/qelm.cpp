/*
 * Builds and runs the `qelm` command group against the agent service at config.agent.url.
 * add_qelm_commands declares eight subcommands, qelm_command_from_matches reads the matched one
 * into a QelmCommand, and run_qelm dispatches it to a QelmRun built for that one call. QelmRun
 * holds the trimmed base URL, the miner wallet and the caller's limits. It sends GETs with the
 * read limit, and POSTs (submit, schedule) with the write limit. Only submit can fail the command;
 * every other read failure becomes a warning line.
 */
#include "commands/qelm.hpp"

#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "output.hpp"
#include "rpc/agent_rpc.hpp"
#include "rpc/reply.hpp"
#include "terminal_text.hpp"
#include "vorq/float_text.hpp"
#include "vorq/overloaded.hpp"

namespace vorq {

namespace {

using nlohmann::json;

// ---- grammar -----------------------------------------------------------------------------------

CLI::Validator float_validator() {
    // CLI11 calls this on the raw --max_price text. It returns an empty string to accept the text,
    // or the message to reject text that parse_f64 cannot read. The reader then parses the same
    // text again.
    return CLI::Validator(
        [](std::string& value) -> std::string { return parse_f64(value) ? "" : "invalid float literal"; }, "",
        "f64");
}

// ---- subcommands -------------------------------------------------------------------------------

class QelmRun {
public:
    // Trailing slashes are trimmed from the base URL so that paths like "qelm/jobs" can be
    // appended to it. m_limits is a reference, so a QelmRun must not outlive the limits it was
    // given; run_qelm keeps both within one call.
    QelmRun(const Config& config, const AgentLimits& limits)
        : m_base(trim_trailing_slashes(config.agent.url)), m_wallet(config.miner.wallet), m_limits(limits) {}

    // The reachability probe uses the short health limit. When the agent is unreachable, the
    // method ends after the header, with no qelm/health request and no closing empty line.
    void status() const {
        print_header("VORQ QELM \u2014 Queued Execution of Learning Models (L3)");
        if (!agent_reachable(m_base, m_limits.health)) return;
        const auto reply = get("qelm/health");
        if (!reply) {
            print_warn(fmt::format("QELM status unavailable: {}", reply.error().message()));
        } else {
            // Each figure is printed only if the member is present with the expected type.
            // print_reply then shows the whole reply, so fields without a line of their own are
            // still visible.
            if (const auto v = reply::unsigned_member(*reply, "active_workers"))
                print_kv("Active workers", fmt::format("{}", *v));
            if (const auto v = reply::unsigned_member(*reply, "queued_jobs"))
                print_kv("Queued jobs", fmt::format("{}", *v));
            if (const auto v = reply::text_member(*reply, "total_capacity")) print_kv("Total capacity", *v);
            if (const auto v = reply::number_member(*reply, "total_tflops"))
                print_kv("Total TFLOPS", fixed_point(*v, 1));
            print_reply(*reply);
        }
        print_empty_line();
    }

    // Model and price are printed before the request, so they appear even when the submit fails.
    Status submit(const qelm_command::Submit& c) const {
        print_header("QELM \u2014 Submit Job");
        print_kv("Model", c.model);
        print_kv("Max price", shortest_decimal(c.max_price) + " VORQ");
        json body = json::object();
        body["model"] = c.model;
        body["input"] = c.input;
        // JSON cannot hold NaN or infinity, so a non-finite price is sent as null instead of a
        // number.
        body["max_price_vorq"] = std::isfinite(c.max_price) ? json(c.max_price) : json(nullptr);
        body["wallet"] = m_wallet;
        const auto reply = agent_rpc::post_json_reply(m_base, "qelm/jobs", body, m_limits.write);
        // A refused job is no submission, whatever its body holds.
        std::optional<ActionFailure> failure = action_failure(reply);
        if (failure) {
            print_error(fmt::format("Submit failed: {}", failure->line));
        } else {
            // The success branch only runs when action_failure found nothing. A reply that has no
            // text job_id shows "?", in both the ID line and the follow-up hint.
            const std::string id = reply::text_member(*reply->value, "job_id").value_or("?");
            print_ok(fmt::format("Job submitted! ID: {}", id));
            print_info(fmt::format("Check status: vorq qelm job {}", id));
        }
        print_empty_line();
        // The error is returned after the report and the empty line are printed, so the output is
        // complete even though the command ends in failure.
        if (failure) return action_failed("qelm submit", std::move(*failure));
        return {};
    }

    void job(const qelm_command::Job& c) const {
        print_header(fmt::format("QELM Job: {}", c.id));
        // The id passes through reply::path_segment before it joins the URL path.
        const auto reply = get("qelm/jobs/" + reply::path_segment(c.id));
        if (!reply) {
            print_warn(fmt::format("Job not found: {}", reply.error().message()));
        } else {
            if (const auto v = reply::text_member(*reply, "status")) print_kv("Status", *v);
            if (const auto v = reply::text_member(*reply, "result")) print_kv("Result", *v);
            // Cost is shown to six decimal places. For example, 0.0125 prints as "0.012500 VORQ".
            if (const auto v = reply::number_member(*reply, "cost_vorq"))
                print_kv("Cost", fixed_point(*v, 6) + " VORQ");
            print_reply(*reply);
        }
        print_empty_line();
    }

    void jobs() const {
        print_header("QELM \u2014 Active Jobs");
        listing_of(get("qelm/jobs"));
    }

    void leaderboard() const {
        print_header("QELM \u2014 Worker Leaderboard");
        listing_of(get("qelm/leaderboard"));
    }

    void schedule() const {
        print_header("QELM \u2014 Scheduler");
        // Unlike the other listings, schedule is a POST with an empty JSON object body, so it is
        // bounded by the write limit.
        listing_of(agent_rpc::post_json(m_base, "qelm/schedule", json::object(), m_limits.write));
    }

    void workers() const {
        print_header("QELM \u2014 Compute Workers");
        const auto reply = get("qelm/workers");
        if (!reply) {
            print_warn(fmt::format("QELM unavailable: {}", reply.error().message()));
        } else if (!reply->is_array()) {
            print_reply(*reply);
        } else if (reply->empty()) {
            print_info("No workers registered.");
        } else {
            for (const json& worker : *reply) {
                // Missing members fall back to "?", a reputation of 0.0 and "-". The text fields
                // go through terminal_text so service text cannot inject control characters.
                write_stdout(fmt::format("  {}  reputation={}  {}\n",
                                         terminal_text(reply::text_member(worker, "worker_id").value_or("?")),
                                         fixed_point(reply::number_member(worker, "reputation").value_or(0.0), 1),
                                         terminal_text(reply::text_member(worker, "capacity").value_or("-"))));
            }
        }
        print_empty_line();
    }

    void price(const qelm_command::Price& c) const {
        print_header(fmt::format("QELM Price: {}", c.model));
        // The model is percent-encoded because it sits in the query string. For example, "a b" is
        // sent as "a%20b".
        const auto reply = get("qelm/price?model=" + reply::percent_encoded(c.model));
        if (!reply) {
            print_warn(fmt::format("QELM unavailable: {}", reply.error().message()));
        } else {
            if (const auto v = reply::number_member(*reply, "price_per_token"))
                print_kv("Price/token", fixed_point(*v, 8) + " VORQ");
            if (const auto v = reply::number_member(*reply, "price_per_job"))
                print_kv("Price/job", fixed_point(*v, 6) + " VORQ");
            print_reply(*reply);
        }
        print_empty_line();
    }

private:
    Result<JsonValue> get(const std::string& path) const { return agent_rpc::get_json(m_base, path, m_limits.read); }

    // jobs, leaderboard and schedule: the reply whole.
    void listing_of(const Result<JsonValue>& reply) const {
        if (!reply) {
            print_warn(fmt::format("QELM unavailable: {}", reply.error().message()));
        } else {
            print_reply(*reply);
        }
        print_empty_line();
    }

    std::string m_base;
    std::string m_wallet;
    const AgentLimits& m_limits;
};

}  // namespace

// submit needs both --model and --input, and --max_price defaults to "1.0" and must pass
// float_validator. job rejects an id that fails non_empty_identifier. price needs a model
// positional.
void add_qelm_commands(CLI::App& qelm) {
    add_leaf_command(qelm, "status", "QELM health + scheduler status");
    CLI::App* submit = add_leaf_command(qelm, "submit", "Submit a compute job");
    add_text_option(*submit, "model", "", std::nullopt, Required::yes);
    add_text_option(*submit, "input", "", std::nullopt, Required::yes);
    add_text_option(*submit, "max_price", "Max price in VORQ", "1.0")->check(float_validator());
    add_text_positional(*add_leaf_command(qelm, "job", "Get job status/result by ID"), "id", "", std::nullopt,
                        Required::yes)
        ->check(non_empty_identifier());
    add_leaf_command(qelm, "jobs", "List active jobs (yours or all)");
    add_leaf_command(qelm, "workers", "List registered compute workers");
    add_leaf_command(qelm, "leaderboard", "Worker leaderboard (reputation)");
    add_leaf_command(qelm, "schedule", "Scheduler queue + slot utilization");
    add_text_positional(*add_leaf_command(qelm, "price", "QELM pricing for a given model"), "model", "", std::nullopt,
                        Required::yes);
}

ReadResult<QelmCommand> qelm_command_from_matches(const CLI::App& qelm) {
    const CLI::App* sub = matched_subcommand(qelm);
    if (sub == nullptr) return ReadError::missing_subcommand();
    const std::string& word = sub->get_name();
    if (word == "status") return QelmCommand{qelm_command::Status{}};
    if (word == "submit") {
        auto model = require_text(*sub, "model");
        if (!model) return model.error();
        auto input = require_text(*sub, "input");
        if (!input) return input.error();
        // The price is parsed again from text. If it is absent or unparseable, the error is
        // missing_argument("max_price"). With the default it is 1.0.
        const auto price_text = text_value(*sub, "max_price");
        const auto price = price_text ? parse_f64(*price_text) : std::nullopt;
        if (!price) return ReadError::missing_argument("max_price");
        return QelmCommand{qelm_command::Submit{std::move(model).value(), std::move(input).value(), *price}};
    }
    if (word == "job") {
        auto id = require_text(*sub, "id");
        if (!id) return id.error();
        return QelmCommand{qelm_command::Job{std::move(id).value()}};
    }
    if (word == "jobs") return QelmCommand{qelm_command::Jobs{}};
    if (word == "workers") return QelmCommand{qelm_command::Workers{}};
    if (word == "leaderboard") return QelmCommand{qelm_command::Leaderboard{}};
    if (word == "schedule") return QelmCommand{qelm_command::Schedule{}};
    if (word == "price") {
        auto model = require_text(*sub, "model");
        if (!model) return model.error();
        return QelmCommand{qelm_command::Price{std::move(model).value()}};
    }
    // Reached only by a name that none of the checks above matched.
    return ReadError::invalid_subcommand(word);
}

Status run_qelm(const Config& config, const QelmCommand& command, const AgentLimits& limits) {
    const QelmRun run(config, limits);
    // The default Status is success, and only the submit branch replaces it.
    Status result;
    std::visit(Overloaded{
                   [&](const qelm_command::Status&) { run.status(); },
                   [&](const qelm_command::Submit& c) { result = run.submit(c); },
                   [&](const qelm_command::Job& c) { run.job(c); },
                   [&](const qelm_command::Jobs&) { run.jobs(); },
                   [&](const qelm_command::Workers&) { run.workers(); },
                   [&](const qelm_command::Leaderboard&) { run.leaderboard(); },
                   [&](const qelm_command::Schedule&) { run.schedule(); },
                   [&](const qelm_command::Price& c) { run.price(c); },
               },
               command);
    return result;
}

}  // namespace vorq

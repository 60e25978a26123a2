/*
 * The `ombrix` subcommands: grammar, reader and bodies for an inference service reached over HTTP
 * at node.rpc_host and the ombrix port. Start, stop, restart and logs print one info line and
 * return the result of a remote service control. Every other subcommand builds an OmbrixRun
 * holding the base URL and a reference to the limits, and each kind of call picks its own time
 * limit. Status, config and ask always return success. Chat returns success when the service is
 * offline and otherwise the chat loop's result. The four model operations share
 * run_model_operation, which ends with an action error when action_failure reports one.
 */
#include "commands/ombrix.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "commands/chat_loop.hpp"
#include "commands/gateway.hpp"
#include "ops/service_control.hpp"
#include "output.hpp"
#include "rpc/reply.hpp"
#include "terminal_text.hpp"
#include "vorq/overloaded.hpp"

namespace vorq {
namespace {

using nlohmann::json;

// The compose service of the inference service, as the remote service controls name it.
constexpr std::string_view k_service_word = "ombrix";

// These are aggregate-initialized by position, so their order has to follow ChatLoopText's member
// order.
constexpr ChatLoopText k_chat_text{
    "     Ombrix v2.2 Inference",
    "  Multi-Domain AI Native Agent",
    "  ombrix> ",
    "Session ended. Until next time!",
};


class OmbrixRun {
public:
    // The base URL is built once per command from the config; m_limits refers to the caller's
    // limits.
    OmbrixRun(const Config& config, const OmbrixLimits& limits) : m_url(ombrix_base_url(config)), m_limits(limits) {}

    const std::string& url() const { return m_url; }

    // Each kind of call has its own limit: health for the probe, read for GETs, and write for
    // posted actions and chat messages.
    Result<bool> health() const { return ombrix_rpc::health(m_url, m_limits.health); }
    Result<JsonValue> get(std::string_view path) const { return ombrix_rpc::get_json(m_url, path, m_limits.read); }
    Result<agent_rpc::JsonReply> post_action(std::string_view path, const json& body) const {
        return ombrix_rpc::post_json_reply(m_url, path, body, m_limits.write);
    }
    Result<std::string> chat(std::string_view message) const {
        return ombrix_rpc::chat(m_url, message, m_limits.write);
    }

private:
    std::string m_url;
    // Held by reference; run_ombrix builds each OmbrixRun as a temporary inside the call that uses
    // it, so the limits outlive it.
    const OmbrixLimits& m_limits;
};

// The probe's answer: online or not; a probe that could not be made at all is said so, and counts
// as not online.
bool probe_online(const OmbrixRun& ombrix) {
    // There are three outcomes: the probe itself fails (cannot be probed), the service answers not
    // online (unreachable, plus a start hint), or it is online.
    const auto online = ombrix.health();
    if (!online) {
        print_error(fmt::format("Ombrix inference at {} cannot be probed: {}", ombrix.url(), online.error().message()));
        return false;
    }
    if (*online) return true;
    print_error(fmt::format("Ombrix inference unreachable at {}", ombrix.url()));
    print_info("Start with: vorq ombrix start");
    return false;
}

Status run_status(const OmbrixRun& ombrix) {
    print_header("Ombrix v2.2 \u2014 Inference Service");
    if (!probe_online(ombrix)) {
        print_empty_line();
        return {};
    }
    print_ok(fmt::format("Ombrix inference online at {}", ombrix.url()));
    // A failed GET of "status" prints nothing beyond the online line. Each field is printed only
    // when it is present and text_member or unsigned_member can read it.
    if (const auto status = ombrix.get("status")) {
        if (const auto model = reply::text_member(*status, "model")) print_kv("Model", *model);
        if (const auto backend = reply::text_member(*status, "backend")) print_kv("Backend", *backend);
        if (const auto device = reply::text_member(*status, "device")) print_kv("Device", *device);
        if (const auto uptime = reply::text_member(*status, "uptime")) print_kv("Uptime", *uptime);
        if (const auto requests = reply::unsigned_member(*status, "request_count"))
            print_kv("Requests", fmt::format("{}", *requests));
    }
    print_empty_line();
    return {};
}

Status run_config(const Config& config, const OmbrixRun& ombrix) {
    print_header("Ombrix v2.2 Config");
    print_kv("URL", ombrix.url());
    // Local settings are shown only when the config has an ombrix section; the URL is shown either
    // way.
    if (config.ombrix) {
        const OmbrixConfig& settings = *config.ombrix;
        print_kv("Model", settings.model_path);
        print_kv("Backend", settings.backend);
        print_kv("Device", settings.device);
        print_kv("Port", fmt::format("{}", settings.port));
        print_kv("Max Context", fmt::format("{}", settings.max_context));
    }
    // A failed GET of the runtime config is silent; the command still succeeds.
    if (const auto reply = ombrix.get("config")) {
        print_empty_line();
        write_stdout("  Runtime config:\n");
        print_reply(*reply);
    }
    print_empty_line();
    return {};
}

Status run_ask(const OmbrixRun& ombrix, const std::string& question) {
    print_header("Ombrix v2.2 Inference");
    // ask sends the message without probing first, so an offline service shows up only as the chat
    // error line.
    const auto reply = ombrix.chat(question);
    if (reply) {
        write_stdout("  \u25c9 " + terminal_text(*reply) + "\n");
    } else {
        print_error(fmt::format("Ombrix error: {}", reply.error().message()));
    }
    print_empty_line();
    return {};
}

Status run_chat(const OmbrixRun& ombrix) {
    // Probing first keeps an offline service from ever opening the loop. The lambda captures
    // ombrix by reference, which stays valid for the whole of run_chat_loop.
    if (!probe_online(ombrix)) return {};
    return run_chat_loop(k_chat_text, [&ombrix](std::string_view message) { return ombrix.chat(message); });
}

// One model operation: what it is called in the report and where it is sent.
struct ModelOperation {
    std::string_view header;
    std::string_view path;
    std::string_view done;     // ok line
    std::string_view failure;  // error line, filled with the error or the refused status
    std::string_view action;   // the command's words, in the error that ends a failed operation
};

// Paths are relative to the base URL, so this operation posts to <url>/inference/start.
constexpr ModelOperation k_inference{"Ombrix v2.2 Inference", "inference/start", "Inference started",
                                     "Inference start failed: {}", "ombrix inference"};
constexpr ModelOperation k_evaluate{"Ombrix v2.2 Evaluation", "evaluate", "Evaluation completed",
                                    "Evaluation failed: {}", "ombrix evaluate"};
constexpr ModelOperation k_quantize{"Ombrix v2.2 Quantization", "quantize", "Quantization completed",
                                    "Quantization failed: {}", "ombrix quantize"};
constexpr ModelOperation k_deploy{"Ombrix v2.2 Deployment", "deploy", "Deployment initiated", "Deployment failed: {}",
                                  "ombrix deploy"};

// Members of a request: each given value as a JSON string; an absent one is left out.
void put(json& request, const char* member, const std::optional<std::string>& value) {
    // An absent value leaves the member out entirely instead of sending a null.
    if (value) request[member] = *value;
}

// The reply under the report line: its first line after two blanks, the rest from the first column.
void print_operation_reply(const json& reply) { write_stdout_json("  ", reply, 2); }

// The steps run in order: header, info line, POST, then a failure line or an ok line.
// action_failure covers both a call that failed and a reply whose status was refused.
Status run_model_operation(const OmbrixRun& ombrix, const ModelOperation& operation, const json& request,
                           const std::string& info_line) {
    print_header(operation.header);
    print_info(info_line);
    const auto reply = ombrix.post_action(operation.path, request);
    std::optional<ActionFailure> failure = action_failure(reply);
    if (failure) {
        // fmt::runtime is needed because the failure pattern is a string_view held in a constant,
        // not a literal that fmt can check at compile time.
        print_error(fmt::format(fmt::runtime(operation.failure), failure->line));
    } else {
        print_ok(operation.done);
    }
    // The body is printed whenever the call returned a reply, including a refused one, so the
    // service's own answer shows under the failure line.
    if (reply) print_operation_reply(*reply->value);
    print_empty_line();
    // The failure is moved into the returned error only after its line and the blank line are
    // printed, so the report comes before the error.
    if (failure) return action_failed(operation.action, std::move(*failure));
    return {};
}

Status run_inference(const OmbrixRun& ombrix, const ombrix_command::Inference& c) {
    // All three members are optional, so with no flags an empty object is posted and echoed in the
    // info line.
    json request = json::object();
    put(request, "model", c.model);
    put(request, "backend", c.backend);
    put(request, "device", c.device);
    return run_model_operation(ombrix, k_inference, request,
                               fmt::format("Starting inference with config: {}", terminal_json(request, -1)));
}

Status run_evaluate(const OmbrixRun& ombrix, const ombrix_command::Evaluate& c) {
    json request = json::object();
    request["dataset"] = c.dataset;
    // The metrics text is sent as typed, comma-separated, without being split.
    put(request, "metrics", c.metrics);
    return run_model_operation(ombrix, k_evaluate, request, fmt::format("Evaluating model on dataset: {}", c.dataset));
}

Status run_quantize(const OmbrixRun& ombrix, const ombrix_command::Quantize& c) {
    json request = json::object();
    request["model"] = c.model;
    request["format"] = c.format;
    put(request, "output", c.output);
    return run_model_operation(ombrix, k_quantize, request, fmt::format("Quantizing model to {} format", c.format));
}

Status run_deploy(const OmbrixRun& ombrix, const ombrix_command::Deploy& c) {
    json request = json::object();
    request["model"] = c.model;
    request["platform"] = c.platform;
    return run_model_operation(ombrix, k_deploy, request, fmt::format("Deploying model to {}", c.platform));
}

// A container control: its info line, then the remote service control, whose result is the command's.
Status run_control(std::string_view info_line, Status (*control)(const Config&, std::string_view),
                   const Config& config) {
    print_info(info_line);
    return control(config, k_service_word);
}

}  // namespace

// Only `ask` takes a positional; the model operations take named options, with dataset, model,
// format and platform required where marked.
void add_ombrix_commands(CLI::App& ombrix) {
    add_leaf_command(ombrix, "start", "Start Ombrix v2.2 inference service");
    add_leaf_command(ombrix, "stop", "Stop Ombrix inference service");
    add_leaf_command(ombrix, "restart", "Restart Ombrix inference service");
    add_leaf_command(ombrix, "status", "Ombrix inference service status");
    add_leaf_command(ombrix, "chat", "Interactive chat with Ombrix v2.2");
    CLI::App* ask = add_leaf_command(ombrix, "ask", "Single question to Ombrix v2.2");
    add_text_positional(*ask, "question", "", std::nullopt, Required::yes);
    add_leaf_command(ombrix, "logs", "Stream Ombrix inference logs");
    add_leaf_command(ombrix, "config", "Ombrix inference configuration");

    CLI::App* inference = add_leaf_command(ombrix, "inference", "Start inference with specific model/backend");
    add_text_option(*inference, "model", "Model path or variant (e.g., ombrix-v2.2-q5_k_m.gguf)", std::nullopt);
    add_text_option(*inference, "backend", "Backend type (llama_cpp | onnx | tensorrt)", std::nullopt);
    add_text_option(*inference, "device", "Device type (cuda | cpu | auto)", std::nullopt);

    CLI::App* evaluate = add_leaf_command(ombrix, "evaluate", "Evaluate model quality");
    add_text_option(*evaluate, "dataset", "Dataset path for evaluation", std::nullopt, Required::yes);
    add_text_option(*evaluate, "metrics", "Metrics to compute (comma-separated)", std::nullopt);

    CLI::App* quantize = add_leaf_command(ombrix, "quantize", "Quantize model to different format");
    add_text_option(*quantize, "model", "Source model path", std::nullopt, Required::yes);
    add_text_option(*quantize, "format", "Target quantization format (q4_k_m | q5_k_m | q8_0 | f16)", std::nullopt,
                    Required::yes);
    add_text_option(*quantize, "output", "Output path", std::nullopt);

    CLI::App* deploy = add_leaf_command(ombrix, "deploy", "Deploy model to platform (vast | runpod | huggingface)");
    add_text_option(*deploy, "model", "Model to deploy", std::nullopt, Required::yes);
    add_text_option(*deploy, "platform", "Target platform", std::nullopt, Required::yes);
}

// Required values are read in grammar order and the first missing one is returned. Subcommands
// without arguments map straight to their alternative.
ReadResult<OmbrixCommand> ombrix_command_from_matches(const CLI::App& ombrix) {
    const CLI::App* sub = matched_subcommand(ombrix);
    if (sub == nullptr) return ReadError::missing_subcommand();
    const CLI::App& app = *sub;
    const std::string& word = app.get_name();
    if (word == "ask") {
        auto question = require_text(app, "question");
        if (!question) return question.error();
        return OmbrixCommand{ombrix_command::Ask{std::move(question).value()}};
    }
    if (word == "inference") {
        return OmbrixCommand{
            ombrix_command::Inference{text_value(app, "model"), text_value(app, "backend"), text_value(app, "device")}};
    }
    if (word == "evaluate") {
        auto dataset = require_text(app, "dataset");
        if (!dataset) return dataset.error();
        return OmbrixCommand{ombrix_command::Evaluate{std::move(dataset).value(), text_value(app, "metrics")}};
    }
    if (word == "quantize") {
        auto model = require_text(app, "model");
        if (!model) return model.error();
        auto format = require_text(app, "format");
        if (!format) return format.error();
        return OmbrixCommand{
            ombrix_command::Quantize{std::move(model).value(), std::move(format).value(), text_value(app, "output")}};
    }
    if (word == "deploy") {
        auto model = require_text(app, "model");
        if (!model) return model.error();
        auto platform = require_text(app, "platform");
        if (!platform) return platform.error();
        return OmbrixCommand{ombrix_command::Deploy{std::move(model).value(), std::move(platform).value()}};
    }
    if (word == "start") return OmbrixCommand{ombrix_command::Start{}};
    if (word == "stop") return OmbrixCommand{ombrix_command::Stop{}};
    if (word == "restart") return OmbrixCommand{ombrix_command::Restart{}};
    if (word == "status") return OmbrixCommand{ombrix_command::Status{}};
    if (word == "chat") return OmbrixCommand{ombrix_command::Chat{}};
    if (word == "logs") return OmbrixCommand{ombrix_command::Logs{}};
    if (word == "config") return OmbrixCommand{ombrix_command::Config{}};
    return ReadError::invalid_subcommand(word);
}

std::string ombrix_base_url(const Config& config) {
    const std::uint16_t port = config.ombrix ? config.ombrix->port : k_default_ombrix_port;
    return fmt::format("http://{}:{}", config.node.rpc_host, port);
}

// The container controls bypass OmbrixRun and the limits. Every other alternative builds its own
// OmbrixRun, and config receives both the config and the run.
Status run_ombrix(const Config& config, const OmbrixCommand& command, const OmbrixLimits& limits) {
    return std::visit(
        Overloaded{
            [&](const ombrix_command::Start&) {
                return run_control("Starting Ombrix v2.2 inference service...", start_service, config);
            },
            [&](const ombrix_command::Stop&) {
                return run_control("Stopping Ombrix inference service...", stop_service, config);
            },
            [&](const ombrix_command::Restart&) {
                return run_control("Restarting Ombrix inference service...", restart_service, config);
            },
            [&](const ombrix_command::Logs&) {
                return run_control("Tailing Ombrix inference logs...", tail_service_logs, config);
            },
            [&](const ombrix_command::Status&) { return run_status(OmbrixRun(config, limits)); },
            [&](const ombrix_command::Chat&) { return run_chat(OmbrixRun(config, limits)); },
            [&](const ombrix_command::Ask& c) { return run_ask(OmbrixRun(config, limits), c.question); },
            [&](const ombrix_command::Config&) { return run_config(config, OmbrixRun(config, limits)); },
            [&](const ombrix_command::Inference& c) { return run_inference(OmbrixRun(config, limits), c); },
            [&](const ombrix_command::Evaluate& c) { return run_evaluate(OmbrixRun(config, limits), c); },
            [&](const ombrix_command::Quantize& c) { return run_quantize(OmbrixRun(config, limits), c); },
            [&](const ombrix_command::Deploy& c) { return run_deploy(OmbrixRun(config, limits), c); },
        },
        command);
}

}  // namespace vorq

// Validation of a loaded Config: a fixed list of checks, each adding one ready-to-print message.
#include <sys/stat.h>

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/config_text.hpp"
#include "output.hpp"

namespace vorq {

namespace {

// Text of only white space counts as empty, so " " fails the same checks as an empty string.
bool blank(std::string_view text) { return trim_white_space(text).empty(); }

bool one_of(const std::string& word, std::initializer_list<std::string_view> allowed) {
    for (const std::string_view candidate : allowed)
        if (word == candidate) return true;
    return false;
}

// A path holding a NUL byte is treated as missing, since stat would see only the part before it.
bool path_exists(const std::string& path) {
    struct stat info {};
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// Every check runs and adds its message instead of stopping, so one report lists all faults.
// Warnings never make the record invalid.
ValidationReport validate_config(const Config& config) {
    ValidationReport report;
    auto& errors = report.errors;
    auto& warnings = report.warnings;

    if (blank(config.node.rpc_host)) errors.emplace_back("node.rpc_host must not be empty");
    if (config.node.rpc_port == 0) errors.emplace_back("node.rpc_port must be greater than 0");
    if (config.node.p2p_port == 0) errors.emplace_back("node.p2p_port must be greater than 0");
    if (blank(config.pool.host)) errors.emplace_back("pool.host must not be empty");
    if (config.pool.port == 0) errors.emplace_back("pool.port must be greater than 0");
    if (blank(config.topology.core.rpc_host)) errors.emplace_back("topology.core.rpc_host must not be empty");
    if (config.topology.core.rpc_port == 0) errors.emplace_back("topology.core.rpc_port must be greater than 0");
    if (blank(config.topology.edge.rpc_host)) errors.emplace_back("topology.edge.rpc_host must not be empty");
    if (config.topology.edge.rpc_port == 0) errors.emplace_back("topology.edge.rpc_port must be greater than 0");
    if (blank(config.topology.edge.pool_host)) errors.emplace_back("topology.edge.pool_host must not be empty");
    if (config.topology.edge.pool_port == 0) errors.emplace_back("topology.edge.pool_port must be greater than 0");
    // vpn_ip is optional: unset passes silently, and only a present but blank value warns.
    if (config.topology.core.vpn_ip && blank(*config.topology.core.vpn_ip))
        warnings.emplace_back("topology.core.vpn_ip is empty");
    if (config.topology.edge.vpn_ip && blank(*config.topology.edge.vpn_ip))
        warnings.emplace_back("topology.edge.vpn_ip is empty");

    // Backend and profile are compared in word form, so " CPU " passes as cpu. The message shows
    // the normalized word, not the raw text.
    const std::string backend = word_form(config.miner.backend);
    // The accepted lists also hold words the messages leave out: ocl here and bench for the
    // profile.
    if (!one_of(backend, {"auto", "cpu", "gpu", "ocl", "metal", "opencl", "cuda"}))
        errors.push_back(fmt::format(
            "miner.backend has unsupported value '{}'. Supported: auto, cpu, gpu, metal, opencl, cuda", backend));
    const std::string profile = word_form(config.miner.profile);
    if (!one_of(profile, {"pool", "solo", "benchmark", "bench", "dual"}))
        errors.push_back(
            fmt::format("miner.profile has unsupported value '{}'. Supported: pool, solo, benchmark, dual", profile));

    if (blank(config.agent.url)) {
        errors.emplace_back("agent.url must not be empty");
    } else if (!config.agent.url.starts_with("http://") && !config.agent.url.starts_with("https://")) {
        errors.emplace_back("agent.url must start with http:// or https://");
    }

    // The ombrix checks run only when that section is present; an absent section adds nothing.
    if (config.ombrix) {
        const OmbrixConfig& ombrix = *config.ombrix;
        if (blank(ombrix.model_path)) errors.emplace_back("ombrix.model_path must not be empty");
        const std::string ombrix_backend = word_form(ombrix.backend);
        if (!one_of(ombrix_backend, {"llama_cpp", "onnx", "tensorrt"}))
            errors.push_back(fmt::format(
                "ombrix.backend has unsupported value '{}'. Supported: llama_cpp, onnx, tensorrt", ombrix_backend));
        const std::string device = word_form(ombrix.device);
        if (!one_of(device, {"cuda", "cpu", "auto"}))
            errors.push_back(
                fmt::format("ombrix.device has unsupported value '{}'. Supported: cuda, cpu, auto", device));
        if (ombrix.port == 0) errors.emplace_back("ombrix.port must be greater than 0");
        if (ombrix.max_context == 0) errors.emplace_back("ombrix.max_context must be greater than 0");
        // Written so that NaN fails too.
        if (!(ombrix.temperature >= 0.0f && ombrix.temperature <= 2.0f))
            errors.emplace_back("ombrix.temperature must be between 0.0 and 2.0");
        // The negated range test makes NaN fail, as for temperature, while 1.0 itself passes.
        if (!(ombrix.top_p >= 0.0f && ombrix.top_p <= 1.0f))
            errors.emplace_back("ombrix.top_p must be between 0.0 and 1.0");
    }

    // The key path is checked after tilde expansion, so the warning shows the expanded path. A
    // missing file is a warning, not an error.
    const std::string ssh_key = expand_tilde(config.deploy.ssh_key);
    if (blank(ssh_key)) {
        errors.emplace_back("deploy.ssh_key must not be empty");
    } else if (!path_exists(ssh_key)) {
        warnings.push_back(fmt::format("deploy.ssh_key does not exist on disk: {}", ssh_key));
    }
    if (blank(config.deploy.ssh_user)) errors.emplace_back("deploy.ssh_user must not be empty");

    // Uses the normalized profile, so "Dual" triggers this warning too.
    if (profile == "dual" && blank(config.miner.btc_wallet))
        warnings.emplace_back(
            "miner.profile is dual but miner.btc_wallet is empty; DCR sidecar will rely on env or fallback BTC "
            "payout wallet");
    return report;
}

// Warnings print before errors. With errors, the call fails with their count, as two errors give
// "Config validation failed with 2 error(s)"; the ok line prints only when there are none.
Status print_validation_report(const Config& config) {
    print_header("Config Validation");
    const ValidationReport report = validate_config(config);
    for (const std::string& warning : report.warnings) print_warn(warning);
    for (const std::string& error : report.errors) print_error(error);
    if (!report.errors.empty())
        return Error(fmt::format("Config validation failed with {} error(s)", report.errors.size()));
    print_ok("Config is valid");
    return {};
}

}  // namespace vorq

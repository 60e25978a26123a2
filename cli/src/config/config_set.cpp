// `config set`: one setting of the default file changed by key, the whole record written back,
// the read and the write under the settings lock.
#include <fmt/format.h>

#include "config/config.hpp"
#include "config/config_float.hpp"
#include "config/config_text.hpp"
#include "output.hpp"
#include "platform.hpp"
#include "terminal_text.hpp"

namespace vorq {

namespace {

Status to_unsigned(std::string_view text, std::uint64_t max, std::uint64_t& out) {
    // Only ParseUnsignedError::none succeeds; any other code becomes the text
    // unsigned_error_message gives for it.
    const ParseUnsignedError error = parse_unsigned_decimal(text, max, out);
    if (error == ParseUnsignedError::none) return {};
    return Error(std::string(unsigned_error_message(error)));
}

Status set_text(std::string& field, std::string_view value) {
    field = std::string(value);
    return {};
}

// Assigning makes the optional present, so setting vpn_ip adds it even where the file had none.
Status set_present_text(std::optional<std::string>& field, std::string_view value) {
    field = std::string(value);
    return {};
}

Status set_port(std::uint16_t& field, std::string_view value) {
    std::uint64_t number = 0;
    // The parse is bounded by 0xFFFF before the value is narrowed to 16 bits.
    if (Status status = to_unsigned(value, 0xFFFF, number); !status) return status;
    field = static_cast<std::uint16_t>(number);
    return {};
}

Status set_present_port(std::optional<std::uint16_t>& field, std::string_view value) {
    std::uint16_t port = 0;
    if (Status status = set_port(port, value); !status) return status;
    field = port;
    return {};
}

// UINT64_MAX bounds the parse, so the whole u64 range is accepted.
Status set_u64(std::uint64_t& field, std::string_view value) { return to_unsigned(value, UINT64_MAX, field); }

Status set_f32(float& field, std::string_view value) {
    // parse_f32 writes field only on success, so a rejected value leaves it unchanged; "" and
    // "1.2.3" get different messages.
    switch (parse_f32(value, field)) {
    case ParseFloatError::none: return {};
    case ParseFloatError::empty: return Error("cannot parse float from empty string");
    case ParseFloatError::invalid: break;
    }
    return Error("invalid float literal");
}

Status set_flag(bool& field, std::string_view value) {
    // Only the exact lowercase words are accepted, so "True" or "1" is rejected.
    if (value == "true") {
        field = true;
    } else if (value == "false") {
        field = false;
    } else {
        return Error("provided string was not `true` or `false`");
    }
    return {};
}

// The ombrix section, put in at its defaults first when the record has none.
OmbrixConfig& ombrix(Config& config) {
    // Setting any ombrix key on a record without that section first fills the section with
    // OmbrixConfig::defaults().
    if (!config.ombrix) config.ombrix = OmbrixConfig::defaults();
    return *config.ombrix;
}

// key is the dotted name typed on the command line; apply converts the text and writes it into the
// loaded record, or returns an error.
struct Setting {
    std::string_view key;
    Status (*apply)(Config&, std::string_view);
};

using C = Config;
using V = std::string_view;

// The order here is the order of settable_config_keys and of the list shown for an unknown key.
constexpr Setting k_settings[] = {
    {"node.rpc_host", [](C& c, V v) { return set_text(c.node.rpc_host, v); }},
    {"node.rpc_port", [](C& c, V v) { return set_port(c.node.rpc_port, v); }},
    {"node.p2p_port", [](C& c, V v) { return set_port(c.node.p2p_port, v); }},
    {"node.websocket_port", [](C& c, V v) { return set_present_port(c.node.websocket_port, v); }},
    {"pool.host", [](C& c, V v) { return set_text(c.pool.host, v); }},
    {"pool.port", [](C& c, V v) { return set_port(c.pool.port, v); }},
    {"miner.wallet", [](C& c, V v) { return set_text(c.miner.wallet, v); }},
    {"miner.btc_wallet", [](C& c, V v) { return set_text(c.miner.btc_wallet, v); }},
    {"miner.threads", [](C& c, V v) { return set_text(c.miner.threads, v); }},
    {"miner.backend", [](C& c, V v) { return set_text(c.miner.backend, v); }},
    {"miner.profile", [](C& c, V v) { return set_text(c.miner.profile, v); }},
    {"agent.url", [](C& c, V v) { return set_text(c.agent.url, v); }},
    {"agent.model", [](C& c, V v) { return set_text(c.agent.model, v); }},
    {"ombrix.model_path", [](C& c, V v) { return set_text(ombrix(c).model_path, v); }},
    {"ombrix.backend", [](C& c, V v) { return set_text(ombrix(c).backend, v); }},
    {"ombrix.device", [](C& c, V v) { return set_text(ombrix(c).device, v); }},
    {"ombrix.port", [](C& c, V v) { return set_port(ombrix(c).port, v); }},
    {"ombrix.max_context", [](C& c, V v) { return set_u64(ombrix(c).max_context, v); }},
    {"ombrix.temperature", [](C& c, V v) { return set_f32(ombrix(c).temperature, v); }},
    {"ombrix.top_p", [](C& c, V v) { return set_f32(ombrix(c).top_p, v); }},
    {"deploy.ssh_key", [](C& c, V v) { return set_text(c.deploy.ssh_key, v); }},
    {"deploy.ssh_user", [](C& c, V v) { return set_text(c.deploy.ssh_user, v); }},
    {"deploy.default_server", [](C& c, V v) { return set_text(c.deploy.default_server, v); }},
    {"bridge.port", [](C& c, V v) { return set_port(c.bridge.port, v); }},
    {"dao.port", [](C& c, V v) { return set_port(c.dao.port, v); }},
    {"cli.auto_update_check", [](C& c, V v) { return set_flag(c.cli.auto_update_check, v); }},
    {"topology.core.rpc_host", [](C& c, V v) { return set_text(c.topology.core.rpc_host, v); }},
    {"topology.core.rpc_port", [](C& c, V v) { return set_port(c.topology.core.rpc_port, v); }},
    {"topology.core.p2p_port", [](C& c, V v) { return set_port(c.topology.core.p2p_port, v); }},
    {"topology.core.pool_host", [](C& c, V v) { return set_text(c.topology.core.pool_host, v); }},
    {"topology.core.pool_port", [](C& c, V v) { return set_port(c.topology.core.pool_port, v); }},
    {"topology.core.vpn_ip", [](C& c, V v) { return set_present_text(c.topology.core.vpn_ip, v); }},
    {"topology.edge.rpc_host", [](C& c, V v) { return set_text(c.topology.edge.rpc_host, v); }},
    {"topology.edge.rpc_port", [](C& c, V v) { return set_port(c.topology.edge.rpc_port, v); }},
    {"topology.edge.p2p_port", [](C& c, V v) { return set_port(c.topology.edge.p2p_port, v); }},
    {"topology.edge.pool_host", [](C& c, V v) { return set_text(c.topology.edge.pool_host, v); }},
    {"topology.edge.pool_port", [](C& c, V v) { return set_port(c.topology.edge.pool_port, v); }},
    {"topology.edge.vpn_ip", [](C& c, V v) { return set_present_text(c.topology.edge.vpn_ip, v); }},
};

}  // namespace

const std::vector<std::string_view>& settable_config_keys() {
    // Built once from k_settings on the first call; the string_views point at the string literals
    // in that table.
    static const std::vector<std::string_view> keys = [] {
        std::vector<std::string_view> out;
        for (const Setting& setting : k_settings) out.push_back(setting.key);
        return out;
    }();
    return keys;
}

Status set_config_value(std::string_view key, std::string_view value, std::chrono::milliseconds lock_wait) {
    // The change is a callable handed to save_config: it loads the current record, applies one
    // setting and returns the record to be saved, or an error.
    const auto change = [key, value]() -> Result<Config> {
        Result<Config> loaded = load_config(std::nullopt);
        if (!loaded) return std::move(loaded).error();
        Config config = std::move(*loaded);

        const Setting* setting = nullptr;
        // Keys in k_settings are distinct, so at most one candidate matches.
        for (const Setting& candidate : k_settings)
            if (candidate.key == key) setting = &candidate;
        if (setting == nullptr) {
            std::string valid;
            for (const std::string_view known : settable_config_keys())
                valid += (valid.empty() ? "" : ", ") + std::string(known);
            // An unknown key lists every valid key separated by commas, e.g. "Unknown config key:
            // x. Valid keys: node.rpc_host, node.rpc_port, …".
            return Error(fmt::format("Unknown config key: {}. Valid keys: {}", key, valid));
        }

        // A value that is not UTF-8 would make the settings file unreadable for every later command.
        if (!utf8_valid(value)) return Error("invalid UTF-8 in the value");

        // The key is checked before the value, so an unknown key is reported even when the value
        // is not UTF-8; a conversion error is returned in place of a record.
        if (Status converted = setting->apply(config, value); !converted) return std::move(converted).error();
        return config;
    };
    // The confirmation is printed only after save_config succeeds.
    if (Status saved = save_config(change, lock_wait); !saved) return saved;
    // The value is shown cleaned for the terminal; the file holds it as typed.
    write_stdout(fmt::format("\u2713 {} = {}\n", key, terminal_text(value)));
    return {};
}

}  // namespace vorq

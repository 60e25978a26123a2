// Section readers: map the parsed TOML document onto the Config record. Each record is read by
// one procedure driven by its field list: a table is read by keys in file order (unknown keys are
// skipped), an array by position, a date-time as a table without keys, any other value is a type
// fault. The first fault stops the read and becomes a diagnostic that points into the document.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <span>
#include <variant>

#include <fmt/format.h>
#include "config/toml_library.hpp"

#include "config/config.hpp"
#include "config/config_float.hpp"
#include "config/toml_guard.hpp"

namespace vorq {

namespace {

// A fault carries its message, the region it points at and the keys leading to it. read_by_keys
// and parse_config_text put keys in front as the fault passes up. A region whose line is 0 is
// later replaced by the section value's region.
struct Fault {
    std::string description;
    toml::source_region where;
    std::vector<std::string> path;  // outermost key first
};

using MaybeFault = std::optional<Fault>;

// ---- describing values --------------------------------------------------------------------

std::string quoted_for_message(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out += ch;
        }
    }
    out += '"';
    return out;
}

std::string date_text(const toml::date& d) { return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day); }

std::string time_text(const toml::time& t) {
    std::string out = fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
    if (t.nanosecond != 0) {
        // Nanoseconds are padded to nine digits and trailing zeros dropped: 500000000 gives ".5"
        // and 1500 gives ".0000015".
        std::string fraction = fmt::format("{:09}", t.nanosecond);
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        out += "." + fraction;
    }
    return out;
}

std::string date_time_text(const toml::date_time& dt) {
    std::string out = date_text(dt.date) + "T" + time_text(dt.time);
    if (dt.offset) {
        // A zero offset is written Z; otherwise the minutes become a sign and HH:MM, so -330 gives
        // "-05:30".
        const int minutes = dt.offset->minutes;
        if (minutes == 0) {
            out += "Z";
        } else {
            const int magnitude = minutes < 0 ? -minutes : minutes;
            out += fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
        }
    }
    return out;
}

// How a value found in the document is named in a fault.
std::string describe_found(const toml::node& node) {
    switch (node.type()) {
    case toml::node_type::string: return "string " + quoted_for_message(node.as_string()->get());
    case toml::node_type::integer: return fmt::format("integer {}", node.as_integer()->get());
    case toml::node_type::floating_point: return "float " + float_for_message(node.as_floating_point()->get());
    case toml::node_type::boolean: return node.as_boolean()->get() ? "boolean true" : "boolean false";
    case toml::node_type::array: return "sequence";
    case toml::node_type::table: return "map";
    case toml::node_type::date: return "datetime " + date_text(node.as_date()->get());
    case toml::node_type::time: return "datetime " + time_text(node.as_time()->get());
    case toml::node_type::date_time: return "datetime " + date_time_text(node.as_date_time()->get());
    // none falls out of the switch and is described as unit.
    case toml::node_type::none: break;
    }
    return "unit";
}

Fault invalid_type(const toml::node& node, std::string_view expected) {
    // The fault gets the node's own region and an empty path, and callers add the keys. Example:
    // port = "x" gives "invalid type: string "x", expected u16".
    return {fmt::format("invalid type: {}, expected {}", describe_found(node), expected), node.source(), {}};
}

Fault invalid_value(const toml::node& node, std::string_view expected) {
    return {fmt::format("invalid value: {}, expected {}", describe_found(node), expected), node.source(), {}};
}

// ---- value kinds ----------------------------------------------------------------------------

MaybeFault read_text(const toml::node& node, std::string& out) {
    const auto* value = node.as_string();
    if (value == nullptr) return invalid_type(node, "a string");
    out = value->get();
    return std::nullopt;
}

MaybeFault read_port(const toml::node& node, std::uint16_t& out) {
    const auto* value = node.as_integer();
    if (value == nullptr) return invalid_type(node, "u16");
    // The range is checked on the 64-bit value before narrowing, so 70000 gives "invalid value:
    // integer 70000, expected u16" instead of wrapping.
    if (value->get() < 0 || value->get() > 0xFFFF) return invalid_value(node, "u16");
    out = static_cast<std::uint16_t>(value->get());
    return std::nullopt;
}

MaybeFault read_count(const toml::node& node, std::uint64_t& out) {
    const auto* value = node.as_integer();
    if (value == nullptr) return invalid_type(node, "u64");
    if (value->get() < 0) return invalid_value(node, "u64");
    out = static_cast<std::uint64_t>(value->get());
    return std::nullopt;
}

MaybeFault read_f32(const toml::node& node, float& out) {
    // Floats are narrowed with narrow_to_f32, so 1e39 becomes infinity rather than a fault;
    // integers are also accepted and converted by a plain cast.
    if (const auto* value = node.as_floating_point()) {
        out = narrow_to_f32(value->get());
        return std::nullopt;
    }
    if (const auto* value = node.as_integer()) {
        out = static_cast<float>(value->get());
        return std::nullopt;
    }
    return invalid_type(node, "f32");
}

MaybeFault read_flag(const toml::node& node, bool& out) {
    const auto* value = node.as_boolean();
    if (value == nullptr) return invalid_type(node, "a boolean");
    out = value->get();
    return std::nullopt;
}

MaybeFault read_optional_port(const toml::node& node, std::optional<std::uint16_t>& out) {
    std::uint16_t port = 0;
    // A present value is read as a required one would be; absence is handled by the field's
    // when_missing, which resets the optional.
    if (auto fault = read_port(node, port)) return fault;
    out = port;
    return std::nullopt;
}

MaybeFault read_optional_text(const toml::node& node, std::optional<std::string>& out) {
    std::string text;
    if (auto fault = read_text(node, text)) return fault;
    out = std::move(text);
    return std::nullopt;
}

// ---- records --------------------------------------------------------------------------------

template <class R>
struct Field {
    std::string_view key;
    // convert writes only its own member of R and returns a fault without a path; the caller adds
    // the key.
    MaybeFault (*convert)(const toml::node&, R&);
    void (*when_missing)(R&) = nullptr;  // null: required in a present table
    bool fills_short_array = false;      // when_missing also completes an array form that ends early
    bool nested = false;                 // a record of its own: keeps its key in array-form paths
};

template <class R>
struct Shape {
    // expected names the record type in type faults, e.g. "struct NodeConfig"; expected_length is
    // the text after "expected" in an array-length fault.
    std::string_view expected;
    std::string_view expected_length;  // empty where the array form is never too short
    std::span<const Field<R>> fields;
};

using Entries = std::vector<std::pair<std::string_view, const toml::node*>>;

bool position_before(const toml::source_position& a, const toml::source_position& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// The table's keys in the order in which they stand in the document.
Entries entries_in_file_order(const toml::table& table) {
    std::vector<std::pair<const toml::key*, const toml::node*>> items;
    for (auto&& [key, value] : table) items.emplace_back(&key, &value);
    const auto where = [](const auto& item) {
        const toml::source_position& p = item.first->source().begin;
        return p.line != 0 ? p : item.second->source().begin;
    };
    std::stable_sort(items.begin(), items.end(),
                     [&](const auto& a, const auto& b) { return position_before(where(a), where(b)); });
    Entries entries;
    entries.reserve(items.size());
    for (const auto& [key, value] : items) entries.emplace_back(key->str(), value);
    return entries;
}

template <class R>
std::variant<R, Fault> read_by_keys(const Entries& entries, const toml::source_region& where, const Shape<R>& shape) {
    // The record starts value-initialised; every listed field is then set from the document or by
    // its when_missing, or the read fails.
    R record{};
    std::vector<bool> seen(shape.fields.size(), false);
    for (const auto& [key, value] : entries) {
        const auto field =
            std::find_if(shape.fields.begin(), shape.fields.end(), [&key = key](const Field<R>& f) { return f.key == key; });
        // Keys the shape does not list are ignored, so unknown settings do not stop the read.
        if (field == shape.fields.end()) continue;
        const auto index = static_cast<std::size_t>(field - shape.fields.begin());
        // Each field may be met once; a second occurrence is reported at the later value.
        if (seen[index]) return Fault{fmt::format("duplicate field `{}`", key), value->source(), {}};
        seen[index] = true;
        if (MaybeFault fault = field->convert(*value, record)) {
            // The key goes in front, so the path is built from the inside out as the fault returns
            // through nested records.
            fault->path.insert(fault->path.begin(), std::string(key));
            return std::move(*fault);
        }
    }
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (seen[i]) continue;
        // A required field absent from the table fails with the table's region, e.g. "missing
        // field `rpc_port`"; an optional one takes its when_missing value.
        if (shape.fields[i].when_missing == nullptr)
            return Fault{fmt::format("missing field `{}`", shape.fields[i].key), where, {}};
        shape.fields[i].when_missing(record);
    }
    return record;
}

template <class R>
std::variant<R, Fault> read_by_position(const toml::array& array, const Shape<R>& shape) {
    R record{};
    // Element i fills field i, and elements past the last field are not read. Example: node =
    // ["h", 1] stops at p2p_port with "invalid length 2, expected struct NodeConfig with 4
    // elements".
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        const Field<R>& field = shape.fields[i];
        if (i < array.size()) {
            if (MaybeFault fault = field.convert(*array.get(i), record)) {
                // Only nested records add their key here, so a bad scalar element is reported
                // under the section key alone, while a bad element inside topology's first entry
                // is reported under `topology.core`.
                if (field.nested) fault->path.insert(fault->path.begin(), std::string(field.key));
                return std::move(*fault);
            }
        } else if (field.fills_short_array) {
            field.when_missing(record);
        } else {
            return Fault{
                fmt::format("invalid length {}, expected {}", array.size(), shape.expected_length), array.source(), {}};
        }
    }
    return record;
}

template <class R>
std::variant<R, Fault> read_record(const toml::node& node, const Shape<R>& shape) {
    // A table is read by key and an array by position. A date, time or date-time is read as a
    // table with no keys, so it fails on the first required field, or every field takes its
    // when_missing value.
    if (const auto* table = node.as_table()) return read_by_keys(entries_in_file_order(*table), node.source(), shape);
    if (const auto* array = node.as_array()) return read_by_position(*array, shape);
    if (node.is_date() || node.is_time() || node.is_date_time()) return read_by_keys(Entries{}, node.source(), shape);
    // Example: node = 5 gives "invalid type: integer 5, expected struct NodeConfig".
    return invalid_type(node, shape.expected);
}

template <class R>
MaybeFault read_into(const toml::node& node, const Shape<R>& shape, R& out) {
    std::variant<R, Fault> result = read_record(node, shape);
    if (auto* fault = std::get_if<Fault>(&result)) return std::move(*fault);
    // out is assigned only on success, so a failed read leaves the destination as it was.
    out = std::move(std::get<R>(result));
    return std::nullopt;
}

// Field lists in declared order.

constexpr Field<NodeConfig> k_node_fields[] = {
    {"rpc_host", [](const toml::node& n, NodeConfig& r) { return read_text(n, r.rpc_host); }},
    {"rpc_port", [](const toml::node& n, NodeConfig& r) { return read_port(n, r.rpc_port); }},
    {"p2p_port", [](const toml::node& n, NodeConfig& r) { return read_port(n, r.p2p_port); }},
    {"websocket_port", [](const toml::node& n, NodeConfig& r) { return read_optional_port(n, r.websocket_port); },
     [](NodeConfig& r) { r.websocket_port.reset(); }},
};
// The length text names all four fields, since a short array is never completed for this record.
constexpr Shape<NodeConfig> k_node_shape{"struct NodeConfig", "struct NodeConfig with 4 elements", k_node_fields};

constexpr Field<PoolConfig> k_pool_fields[] = {
    {"host", [](const toml::node& n, PoolConfig& r) { return read_text(n, r.host); }},
    {"port", [](const toml::node& n, PoolConfig& r) { return read_port(n, r.port); }},
};
constexpr Shape<PoolConfig> k_pool_shape{"struct PoolConfig", "struct PoolConfig with 2 elements", k_pool_fields};

constexpr Field<MinerConfig> k_miner_fields[] = {
    {"wallet", [](const toml::node& n, MinerConfig& r) { return read_text(n, r.wallet); }},
    {"btc_wallet", [](const toml::node& n, MinerConfig& r) { return read_text(n, r.btc_wallet); }},
    {"threads", [](const toml::node& n, MinerConfig& r) { return read_text(n, r.threads); }},
    {"backend", [](const toml::node& n, MinerConfig& r) { return read_text(n, r.backend); }},
    {"profile", [](const toml::node& n, MinerConfig& r) { return read_text(n, r.profile); }},
};
constexpr Shape<MinerConfig> k_miner_shape{"struct MinerConfig", "struct MinerConfig with 5 elements", k_miner_fields};

constexpr Field<AgentConfig> k_agent_fields[] = {
    {"url", [](const toml::node& n, AgentConfig& r) { return read_text(n, r.url); }},
    {"model", [](const toml::node& n, AgentConfig& r) { return read_text(n, r.model); }},
};
constexpr Shape<AgentConfig> k_agent_shape{"struct AgentConfig", "struct AgentConfig with 2 elements", k_agent_fields};

constexpr Field<OmbrixConfig> k_ombrix_fields[] = {
    {"model_path", [](const toml::node& n, OmbrixConfig& r) { return read_text(n, r.model_path); }},
    {"backend", [](const toml::node& n, OmbrixConfig& r) { return read_text(n, r.backend); }},
    {"device", [](const toml::node& n, OmbrixConfig& r) { return read_text(n, r.device); }},
    {"port", [](const toml::node& n, OmbrixConfig& r) { return read_port(n, r.port); }},
    {"max_context", [](const toml::node& n, OmbrixConfig& r) { return read_count(n, r.max_context); }},
    {"temperature", [](const toml::node& n, OmbrixConfig& r) { return read_f32(n, r.temperature); }},
    {"top_p", [](const toml::node& n, OmbrixConfig& r) { return read_f32(n, r.top_p); }},
};
constexpr Shape<OmbrixConfig> k_ombrix_shape{"struct OmbrixConfig", "struct OmbrixConfig with 7 elements",
                                             k_ombrix_fields};

constexpr Field<DeployConfig> k_deploy_fields[] = {
    {"default_server", [](const toml::node& n, DeployConfig& r) { return read_text(n, r.default_server); }},
    {"ssh_key", [](const toml::node& n, DeployConfig& r) { return read_text(n, r.ssh_key); }},
    {"ssh_user", [](const toml::node& n, DeployConfig& r) { return read_text(n, r.ssh_user); }},
};
constexpr Shape<DeployConfig> k_deploy_shape{"struct DeployConfig", "struct DeployConfig with 3 elements",
                                             k_deploy_fields};

constexpr Field<BridgeConfig> k_bridge_fields[] = {
    {"port", [](const toml::node& n, BridgeConfig& r) { return read_port(n, r.port); }},
};
constexpr Shape<BridgeConfig> k_bridge_shape{"struct BridgeConfig", "struct BridgeConfig with 1 element",
                                             k_bridge_fields};

constexpr Field<DaoConfig> k_dao_fields[] = {
    {"port", [](const toml::node& n, DaoConfig& r) { return read_port(n, r.port); }},
};
constexpr Shape<DaoConfig> k_dao_shape{"struct DaoConfig", "struct DaoConfig with 1 element", k_dao_fields};

constexpr Field<CliConfig> k_cli_fields[] = {
    {"auto_update_check", [](const toml::node& n, CliConfig& r) { return read_flag(n, r.auto_update_check); },
     [](CliConfig& r) { r.auto_update_check = true; }, true},
};
// No length text is given: the only field fills a short array, so cli = [] reads as
// auto_update_check = true and the array form is never too short.
constexpr Shape<CliConfig> k_cli_shape{"struct CliConfig", "", k_cli_fields};

constexpr Field<TopologyHostConfig> k_host_fields[] = {
    {"rpc_host", [](const toml::node& n, TopologyHostConfig& r) { return read_text(n, r.rpc_host); }},
    {"rpc_port", [](const toml::node& n, TopologyHostConfig& r) { return read_port(n, r.rpc_port); }},
    {"p2p_port", [](const toml::node& n, TopologyHostConfig& r) { return read_port(n, r.p2p_port); }},
    {"pool_host", [](const toml::node& n, TopologyHostConfig& r) { return read_text(n, r.pool_host); }},
    {"pool_port", [](const toml::node& n, TopologyHostConfig& r) { return read_port(n, r.pool_port); }},
    {"vpn_ip", [](const toml::node& n, TopologyHostConfig& r) { return read_optional_text(n, r.vpn_ip); },
     [](TopologyHostConfig& r) { r.vpn_ip.reset(); }},
};
constexpr Shape<TopologyHostConfig> k_host_shape{"struct TopologyHostConfig",
                                                 "struct TopologyHostConfig with 6 elements", k_host_fields};

// Both host records are nested so array-form faults keep core or edge in the path. A missing or
// short-array entry is filled with TopologyHostConfig::defaults().
constexpr Field<TopologyConfig> k_topology_fields[] = {
    {"core", [](const toml::node& n, TopologyConfig& r) { return read_into(n, k_host_shape, r.core); },
     [](TopologyConfig& r) { r.core = TopologyHostConfig::defaults(); }, true, true},
    {"edge", [](const toml::node& n, TopologyConfig& r) { return read_into(n, k_host_shape, r.edge); },
     [](TopologyConfig& r) { r.edge = TopologyHostConfig::defaults(); }, true, true},
};
// The length text is empty for the same reason as the cli shape: both fields fill a short array.
constexpr Shape<TopologyConfig> k_topology_shape{"struct TopologyConfig", "", k_topology_fields};

// The ten sections of the root table.
struct Section {
    // name is matched against a root key; read fills that part of the Config and returns the first
    // fault.
    std::string_view name;
    MaybeFault (*read)(const toml::node&, Config&);
};

constexpr Section k_sections[] = {
    {"node", [](const toml::node& n, Config& c) { return read_into(n, k_node_shape, c.node); }},
    {"pool", [](const toml::node& n, Config& c) { return read_into(n, k_pool_shape, c.pool); }},
    {"miner", [](const toml::node& n, Config& c) { return read_into(n, k_miner_shape, c.miner); }},
    {"agent", [](const toml::node& n, Config& c) { return read_into(n, k_agent_shape, c.agent); }},
    {"ombrix",
     [](const toml::node& n, Config& c) {
         // ombrix is optional in Config, so it is read into a local record and set only on
         // success; a failed read leaves it as it was.
         OmbrixConfig ombrix;
         MaybeFault fault = read_into(n, k_ombrix_shape, ombrix);
         if (!fault) c.ombrix = std::move(ombrix);
         return fault;
     }},
    {"deploy", [](const toml::node& n, Config& c) { return read_into(n, k_deploy_shape, c.deploy); }},
    {"bridge", [](const toml::node& n, Config& c) { return read_into(n, k_bridge_shape, c.bridge); }},
    {"dao", [](const toml::node& n, Config& c) { return read_into(n, k_dao_shape, c.dao); }},
    {"cli", [](const toml::node& n, Config& c) { return read_into(n, k_cli_shape, c.cli); }},
    {"topology", [](const toml::node& n, Config& c) { return read_into(n, k_topology_shape, c.topology); }},
};

// ---- diagnostics ----------------------------------------------------------------------------

// Control characters would act on the operator's terminal: show them as U+FFFD.
std::string printable(std::string_view text) {
    // Bytes from 0x80 up are copied so UTF-8 survives, and tab is kept so the marker line can line
    // up with it.
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && ch != '\t') || c == 0x7F)
            out += "\uFFFD";
        else
            out += ch;
    }
    return out;
}

std::string_view line_of(std::string_view document, std::size_t line) {
    // Lines are 1-based; a line past the end gives empty text, and a trailing carriage return is
    // dropped so CRLF files show the same as LF files.
    std::size_t start = 0;
    for (std::size_t n = 1; n < line; ++n) {
        const std::size_t next = document.find('\n', start);
        if (next == std::string_view::npos) return {};
        start = next + 1;
    }
    std::size_t end = document.find('\n', start);
    if (end == std::string_view::npos) end = document.size();
    std::string_view text = document.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

std::size_t char_count(std::string_view text) {
    // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx): "é" is two bytes and
    // counts once.
    std::size_t n = 0;
    for (const unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Byte offset of character `index` of `text` (its size when the text is shorter).
std::size_t byte_of_char(std::string_view text, std::size_t index) {
    // Returns the offset of the lead byte of the wanted character, so a cut never falls inside a
    // multi-byte sequence.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == index) return i;
        ++chars;
    }
    return text.size();
}

// Widest part of a line a diagnostic shows, and how much of it lies before the marker.
constexpr std::size_t k_shown_chars = 120;
constexpr std::size_t k_shown_before_marker = 40;

// "TOML parse error at line L, column C", the line with a marker under the region, the
// description and, when there is one, the key path. A long line is cut to a window around the
// marker, with "…" where it was cut.
std::string diagnostic(std::string_view document, const toml::source_region& where, std::string_view description,
                       const std::vector<std::string>& path) {
    std::string out;
    const std::size_t line = where.begin.line;
    const std::size_t column = where.begin.column == 0 ? 1 : where.begin.column;
    if (line != 0) {
        const std::string_view whole = line_of(document, line);
        const std::size_t total = char_count(whole);
        std::size_t width = 1;
        // On a single line the marker spans the region. When the region goes on to later lines, it
        // runs to one past the line's end; otherwise it is one caret wide.
        if (where.end.line == where.begin.line && where.end.column > column) {
            width = where.end.column - column;
        } else if (where.end.line > where.begin.line && total + 1 > column) {
            width = total + 1 - column;
        }

        // The shown window [first, last) in characters.
        std::size_t first = 0;
        std::size_t last = total;
        // A line over 120 characters shows a 120-character window starting 40 before the marker,
        // pulled back when it would pass the end. Example: total 300 and column 290 give first
        // 249, last 300, then first 180.
        if (total > k_shown_chars) {
            first = column - 1 > k_shown_before_marker ? column - 1 - k_shown_before_marker : 0;
            last = std::min(total, first + k_shown_chars);
            first = last - std::min(last, k_shown_chars);
        }
        const bool cut_front = first > 0;
        const bool cut_back = last < total;
        const std::string_view text =
            whole.substr(byte_of_char(whole, first), byte_of_char(whole, last) - byte_of_char(whole, first));

        // The gutter is one wider than the line number, so its bar lines up with the " | " after
        // the number.
        const std::string number = std::to_string(line);
        const std::string gutter(number.size() + 1, ' ');
        out += fmt::format("TOML parse error at line {}, column {}\n", line, column);
        out += gutter + "|\n";
        out += number + " | " + (cut_front ? "\u2026" : "") + printable(text) + (cut_back ? "\u2026" : "") + "\n";

        // One space stands for the leading "…". Tabs are copied so the caret lines up under
        // tab-expanded text, and positions past the shown text are padded with spaces.
        std::string indent = cut_front ? " " : "";
        std::size_t chars = first;
        for (std::size_t i = 0; i < text.size() && chars + 1 < column; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if ((c & 0xC0) == 0x80) continue;
            indent += text[i] == '\t' ? '\t' : ' ';
            ++chars;
        }
        if (chars + 1 < column) indent.append(column - 1 - chars, ' ');
        // The marker stays inside the window (it may point one past the line's end).
        if (cut_back && column - 1 + width > last) width = last > column - 1 ? last - (column - 1) : 1;
        out += gutter + "| " + indent + std::string(width, '^') + "\n";
    }
    // The description is made printable as well, since it can contain document text.
    out += printable(description);
    if (!path.empty()) {
        std::string joined;
        // Keys are joined with dots, outermost first, e.g. in `topology.core.rpc_port`.
        for (const std::string& key : path) joined += (joined.empty() ? "" : ".") + key;
        out += "\nin `" + joined + "`";
    }
    return out;
}

}  // namespace

Result<Config> parse_config_text(std::string_view text) {
    // A UTF-8 byte order mark is dropped first, so guard and parser positions are counted without
    // it.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    // The guard runs before the TOML parser and reports one position, shown as a one-character
    // region there.
    if (const std::optional<TomlGuardFault> fault = toml_guard_fault(text)) {
        const auto line = static_cast<toml::source_index>(fault->line);
        const auto column = static_cast<toml::source_index>(fault->column);
        const toml::source_region where{{line, column}, {line, column + 1}, nullptr};
        return Error(diagnostic(text, where, fault->description, {}));
    }

    toml::table root;
    try {
        // toml::parse reports syntax faults by throwing toml::parse_error, whose region and
        // description become the diagnostic.
        root = toml::parse(text);
    } catch (const toml::parse_error& error) {
        return Error(diagnostic(text, error.source(), error.description(), {}));
    }

    Config config = Config::defaults();
    // ombrix is cleared, so it is present only when the document has an ombrix section that reads
    // without fault.
    config.ombrix.reset();
    // Sections are read in file order, so the fault reported is the first in the document; root
    // keys that are not sections are skipped.
    for (const auto& [key, value] : entries_in_file_order(root)) {
        const auto section =
            std::find_if(std::begin(k_sections), std::end(k_sections), [&key = key](const Section& s) { return s.name == key; });
        if (section == std::end(k_sections)) continue;
        if (MaybeFault fault = section->read(*value, config)) {
            fault->path.insert(fault->path.begin(), std::string(key));
            if (fault->where.begin.line == 0) fault->where = value->source();
            return Error(diagnostic(text, fault->where, fault->description, fault->path));
        }
    }
    return config;
}

}  // namespace vorq

#include "vorq/json_read.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vorq/json_text.hpp"

namespace vorq {
namespace {

using Json = nlohmann::json;

// What the allocator gives the parts of a parsed value on this platform (64-bit libstdc++ and
// glibc malloc: 16-byte chunks with an 8-byte header, 32 bytes at least). Each figure is rounded
// up, so the estimate is never below what the tree really takes.
// A value in an array: its 16 bytes, as much room to grow, and the old block beside the new one
// while the array moves to a larger block.
constexpr std::size_t k_array_slot = 48;
constexpr std::size_t k_member_node = 96;   // an object member: tree node, key text and value
constexpr std::size_t k_object = 64;        // an object's own map
constexpr std::size_t k_array = 32;         // an array's own vector
constexpr std::size_t k_string = 48;        // a string's own text object
constexpr std::size_t k_inline_text = 15;   // longest text kept inside its text object

std::size_t heap_text(std::size_t length) {
    if (length <= k_inline_text) return 0;
    return (length + 1 + 8 + 15) / 16 * 16;
}

// Builds the value from the reader's events. Stops at the first array or object that would nest
// deeper than the limit, so no later step recurses without bound, and at the first value that
// would take the estimate over the budget.
class BoundedDomBuilder {
public:
    BoundedDomBuilder(Json& root, const JsonReadLimits& limits) : m_root(root), m_limits(limits) {}

    bool null() { return put(Json(nullptr), 0); }
    bool boolean(bool v) { return put(Json(v), 0); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v), 0); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v), 0); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v), 0); }
    bool string(Json::string_t& v) {
        const std::size_t cost = k_string + heap_text(v.size());
        return put(Json(std::move(v)), cost);
    }
    bool binary(Json::binary_t&) { return false; }  // never produced by JSON text

    bool start_object(std::size_t) { return open(Json::value_t::object, k_object); }
    bool key(Json::string_t& k) {
        if (!charge(k_member_node + heap_text(k.size()))) return false;
        m_member = &(*m_stack.back())[std::move(k)];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::value_t::array, k_array); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
        m_error = json_error_text(e);
        return false;
    }

    [[nodiscard]] bool too_deep() const { return m_too_deep; }
    [[nodiscard]] bool over_budget() const { return m_over_budget; }
    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    // Counts `cost` against the budget; false (and nothing more is built) once it is spent.
    bool charge(std::size_t cost) {
        if (cost > m_limits.memory_budget - m_spent) {
            m_over_budget = true;
            return false;
        }
        m_spent += cost;
        return true;
    }

    // A value's place: a slot of the array it stands in; a member's place was counted with its key.
    std::size_t place_cost() const {
        return !m_stack.empty() && m_stack.back()->is_array() ? k_array_slot : 0;
    }

    bool put(Json&& v, std::size_t cost) {
        if (!charge(cost + place_cost())) return false;
        place(std::move(v));
        return true;
    }

    Json* place(Json&& v) {
        if (m_stack.empty()) {
            m_root = std::move(v);
            return &m_root;
        }
        Json& parent = *m_stack.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        *m_member = std::move(v);
        return m_member;
    }

    bool open(Json::value_t type, std::size_t cost) {
        if (m_stack.size() >= m_limits.max_depth) {
            m_too_deep = true;
            return false;
        }
        if (!charge(cost + place_cost())) return false;
        m_stack.push_back(place(Json(type)));
        return true;
    }

    bool close() {
        m_stack.pop_back();
        return true;
    }

    Json& m_root;
    const JsonReadLimits& m_limits;
    std::vector<Json*> m_stack;
    Json* m_member = nullptr;
    std::size_t m_spent = 0;
    bool m_too_deep = false;
    bool m_over_budget = false;
    std::string m_error;
};

}  // namespace

std::variant<nlohmann::json, JsonReadFailure> read_json(std::string_view text, const JsonReadLimits& limits) {
    using Kind = JsonReadFailure::Kind;
    Json value;
    BoundedDomBuilder builder(value, limits);
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false);
    } catch (const Json::exception& e) {
        return JsonReadFailure{Kind::syntax, json_error_text(e)};
    }
    if (ok) return value;
    if (builder.too_deep()) {
        // The reader stopped at the first bracket too deep, so the scan finds it.
        const auto [line, column] =
            json_too_deep_at(text, limits.max_depth).value_or(std::pair<std::size_t, std::size_t>{});
        return JsonReadFailure{Kind::too_deep, fmt::format("recursion limit exceeded at line {} column {}", line, column)};
    }
    if (builder.over_budget()) {
        constexpr std::size_t k_mib = 1024 * 1024;
        const std::string budget = limits.memory_budget % k_mib == 0
                                       ? fmt::format("{} MiB", limits.memory_budget / k_mib)
                                       : fmt::format("{} bytes", limits.memory_budget);
        return JsonReadFailure{Kind::over_budget, fmt::format("JSON value needs more than {} of memory", budget)};
    }
    return JsonReadFailure{Kind::syntax, builder.error().empty() ? std::string("invalid JSON") : builder.error()};
}

}  // namespace vorq

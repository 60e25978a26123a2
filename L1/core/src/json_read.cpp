#include "vorq/json_read.hpp"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vorq/heap_gauge.hpp"
#include "vorq/json_text.hpp"
#include "vorq/text.hpp"

namespace vorq {
namespace {

using Json = nlohmann::json;

// Whether the process's heap can grow by `bytes` and stay within `limit`.
bool heap_has_room(std::size_t bytes, std::size_t limit) noexcept {
    const std::size_t in_use = heap_in_use();
    return in_use <= limit && bytes <= limit - in_use;
}

// Builds the value from the reader's events. Stops at the first array or object that would nest
// deeper than the limit, so no later step recurses without bound, and at the first value built
// that leaves the process's heap past its limit.
class BoundedDomBuilder {
public:
    BoundedDomBuilder(Json& root, const JsonReadOptions& options) : m_root(root), m_options(options) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
    bool string(Json::string_t& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return false; }  // never produced by JSON text

    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool key(Json::string_t& k) {
        m_member = &(*m_stack.back())[std::move(k)];
        return within_limit();
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
        m_error = json_error_text(e);
        return false;
    }

    [[nodiscard]] bool too_deep() const { return m_too_deep; }
    [[nodiscard]] bool over_heap_limit() const { return m_over_heap_limit; }
    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    // False (and nothing more is built) once the process's heap is past the limit.
    bool within_limit() {
        if (heap_has_room(0, m_options.heap_limit)) return true;
        m_over_heap_limit = true;
        return false;
    }

    // An array that is full moves its values to a block twice as large, and holds the old block and
    // the new one at once while they move; that peak must fit before it is taken, since no look
    // sees it afterwards.
    bool room_to_grow() {
        if (m_stack.empty() || !m_stack.back()->is_array()) return true;
        const auto& array = m_stack.back()->get_ref<const Json::array_t&>();
        if (array.size() < array.capacity()) return true;
        const std::size_t grown = std::max<std::size_t>(2 * array.size(), 1) * sizeof(Json);
        if (heap_has_room(grown, m_options.heap_limit)) return true;
        m_over_heap_limit = true;
        return false;
    }

    bool put(Json&& v) {
        if (!room_to_grow()) return false;
        place(std::move(v));
        return within_limit();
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

    bool open(Json::value_t type) {
        if (m_stack.size() >= m_options.max_depth) {
            m_too_deep = true;
            return false;
        }
        if (!room_to_grow()) return false;
        m_stack.push_back(place(Json(type)));
        return within_limit();
    }

    bool close() {
        m_stack.pop_back();
        return true;
    }

    Json& m_root;
    const JsonReadOptions& m_options;
    std::vector<Json*> m_stack;
    Json* m_member = nullptr;
    bool m_too_deep = false;
    bool m_over_heap_limit = false;
    std::string m_error;
};

JsonReadFailure over_heap_limit(const JsonReadOptions& options) {
    constexpr std::size_t k_mib = 1024 * 1024;
    const std::size_t bytes = options.heap_limit;
    const std::string limit = bytes % k_mib == 0 ? fmt::format("{} MiB", bytes / k_mib) : fmt::format("{} bytes", bytes);
    return {JsonReadFailure::Kind::over_heap_limit, fmt::format("JSON value would take vorq past {} of memory", limit)};
}

}  // namespace

std::variant<nlohmann::json, JsonReadFailure> read_json(std::string_view text, const JsonReadOptions& options) {
    using Kind = JsonReadFailure::Kind;
    // One reading at a time: the room looked for below is then not taken by another reading at once.
    static std::mutex reading;
    const std::lock_guard lock(reading);

    std::string mended;
    if (options.invalid_utf8 == InvalidUtf8::mend && !utf8_valid(text)) {
        const std::size_t size = utf8_lossy_size(text);
        if (!heap_has_room(size, options.heap_limit)) return over_heap_limit(options);
        mended = decode_utf8_lossy(text);
        text = mended;
    }
    if (text.size() > options.heap_limit / 3 || !heap_has_room(3 * text.size(), options.heap_limit)) {
        return over_heap_limit(options);
    }

    Json value;
    BoundedDomBuilder builder(value, options);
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
            json_too_deep_at(text, options.max_depth).value_or(std::pair<std::size_t, std::size_t>{});
        return JsonReadFailure{Kind::too_deep, fmt::format("recursion limit exceeded at line {} column {}", line, column)};
    }
    if (builder.over_heap_limit()) return over_heap_limit(options);
    return JsonReadFailure{Kind::syntax, builder.error().empty() ? std::string("invalid JSON") : builder.error()};
}

}  // namespace vorq

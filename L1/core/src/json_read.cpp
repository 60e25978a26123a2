#include "vorq/json_read.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vorq/heap_gauge.hpp"
#include "vorq/json_text.hpp"
#include "vorq/text.hpp"
#include "json_steps.hpp"

namespace vorq {
namespace {

using Json = nlohmann::json;

// Whether the process's heap can grow by `bytes` and stay within `limit`.
bool heap_has_room(std::size_t bytes, std::size_t limit) noexcept {
    const std::size_t in_use = heap_in_use();
    return in_use <= limit && bytes <= limit - in_use;
}

// The room the reading under way keeps for its next step, which texts received on other threads
// meanwhile leave to it (json_text_has_room).
constinit std::atomic<std::size_t> g_reading_room{0};

// heap_has_room for one look of a reading, which keeps the most heap its looks asked for.
bool reading_has_room(std::size_t bytes, const JsonReadOptions& options) noexcept {
    if (options.most_heap_asked != nullptr) {
        *options.most_heap_asked = std::max(*options.most_heap_asked, heap_in_use() + bytes);
    }
    return heap_has_room(bytes, options.heap_limit);
}

using json_steps::Expect;
using json_steps::Token;

// Builds the value from the reader's events. Stops at the first array or object that would nest
// deeper than the limit, so no later step recurses without bound, and at the first look that
// finds no room in the process's heap for what comes next.
//
// It looks after every value, member and container it builds, and before an array moves to a
// larger block: the heap counted then holds everything so far (the value, the text, the JSON
// library's buffers), and what comes before the next look is the library reading one more token,
// which the lexer model prices ahead. Freeing the value takes nothing more (release_json), so
// reading stops, and frees what it built, within the limit.
class BoundedDomBuilder {
public:
    BoundedDomBuilder(Json& root, std::string_view text, const JsonReadOptions& options)
        : m_root(root), m_options(options), m_model(text) {}

    // The first look, before the library reads its first token.
    bool start() { return look(Expect::value); }

    bool null() { return put(Token::literal, Json(nullptr)); }
    bool boolean(bool v) { return put(Token::literal, Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Token::number, Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Token::number, Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Token::number, Json(v)); }
    bool string(Json::string_t& v) { return put(Token::string, Json(std::move(v))); }
    bool binary(Json::binary_t&) { return false; }  // never produced by JSON text

    bool start_object(std::size_t) { return open(Token::open_object, Json::value_t::object); }
    bool key(Json::string_t& k) {
        if (!expected(Token::string)) return false;
        m_member = &(*m_stack.back())[std::move(k)];
        return look(Expect::colon_then_value);
    }
    bool end_object() { return close(Token::close_object); }
    bool start_array(std::size_t) { return open(Token::open_array, Json::value_t::array); }
    bool end_array() { return close(Token::close_array); }

    bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
        // The model read this refusal ahead (and priced the library's copies for it).
        assert(m_next == Token::refused || m_next_may_be_refused);
        m_error = json_error_text(e);
        return false;
    }

    [[nodiscard]] bool too_deep() const { return m_too_deep; }
    [[nodiscard]] bool over_heap_limit() const { return m_over_heap_limit; }
    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    // Whether the library hands over the token the model read ahead. It always does; were the two
    // ever to part, the model could no longer price the steps, and reading stops.
    bool expected(Token token) {
        assert(token == m_next);
        if (token == m_next) return true;
        m_over_heap_limit = true;
        return false;
    }

    // The next step read ahead, and whether the heap has room for it.
    bool look(Expect expect) {
        const bool in_object = !m_stack.empty() && m_stack.back()->is_object();
        const json_steps::Step step = m_model.next(expect, in_object);
        m_next = step.token;
        m_next_may_be_refused = step.may_be_refused;
        g_reading_room.store(step.heap, std::memory_order_relaxed);
        if (reading_has_room(step.heap, m_options)) return true;
        m_over_heap_limit = true;
        return false;
    }

    // After a whole value: the end of the text, or the next element or member.
    bool look_after_value() { return look(m_stack.empty() ? Expect::end : Expect::comma_or_close); }

    // An array that is full moves its values to a block twice as large, holding the old block and
    // the new one at once while they move: the new one must fit.
    bool room_to_grow() {
        if (m_stack.empty() || !m_stack.back()->is_array()) return true;
        const auto& array = m_stack.back()->get_ref<const Json::array_t&>();
        if (array.size() < array.capacity()) return true;
        const std::size_t grown = std::max<std::size_t>(2 * array.size(), 1) * sizeof(Json);
        if (reading_has_room(json_steps::heap_block(grown), m_options)) return true;
        m_over_heap_limit = true;
        return false;
    }

    bool put(Token token, Json&& v) {
        if (!expected(token) || !room_to_grow()) return false;
        place(std::move(v));
        return look_after_value();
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

    bool open(Token token, Json::value_t type) {
        if (!expected(token)) return false;
        if (m_stack.size() >= m_options.max_depth) {
            m_too_deep = true;
            return false;
        }
        if (!room_to_grow()) return false;
        m_stack.push_back(place(Json(type)));
        return look(type == Json::value_t::array ? Expect::value_or_close : Expect::key_or_close);
    }

    bool close(Token token) {
        if (!expected(token)) return false;
        m_stack.pop_back();
        return look_after_value();
    }

    Json& m_root;
    const JsonReadOptions& m_options;
    json_steps::LexerModel m_model;
    Token m_next = Token::refused;  // the token the model read ahead
    bool m_next_may_be_refused = false;
    std::vector<Json*> m_stack;
    Json* m_member = nullptr;
    bool m_too_deep = false;
    bool m_over_heap_limit = false;
    std::string m_error;
};

// Frees a value's children before the value, depth first, down to `depth_left` levels; below them
// the JSON library's destructor frees what is left.
void release_nested(Json& value, std::size_t depth_left) noexcept {
    if (depth_left == 0) return;
    if (value.is_array()) {
        auto& array = value.get_ref<Json::array_t&>();
        for (Json& child : array) release_nested(child, depth_left - 1);
        array.clear();
    } else if (value.is_object()) {
        auto& object = value.get_ref<Json::object_t&>();
        for (auto& member : object) release_nested(member.second, depth_left - 1);
        object.clear();
    }
}

}  // namespace

bool json_text_has_room(std::size_t bytes, std::size_t heap_limit) noexcept {
    const std::size_t kept = g_reading_room.load(std::memory_order_relaxed);
    return bytes <= SIZE_MAX - kept && heap_has_room(bytes + kept, heap_limit);
}

JsonReadFailure json_heap_limit_failure(std::size_t heap_limit) {
    constexpr std::size_t k_mib = 1024 * 1024;
    const std::string limit =
        heap_limit % k_mib == 0 ? fmt::format("{} MiB", heap_limit / k_mib) : fmt::format("{} bytes", heap_limit);
    return {JsonReadFailure::Kind::over_heap_limit, fmt::format("JSON value would take vorq past {} of memory", limit)};
}

void release_json(nlohmann::json& value) noexcept {
    // Far deeper than the reader ever builds; the recursion's own frames stay small.
    constexpr std::size_t k_release_depth = 1024;
    release_nested(value, k_release_depth);
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this != &other) {
        release_json(m_value);
        m_value = std::move(other.m_value);
    }
    return *this;
}

std::variant<JsonValue, JsonReadFailure> read_json(std::string_view text, const JsonReadOptions& options) {
    using Kind = JsonReadFailure::Kind;
    // One reading at a time: the room looked for below is then not taken by another reading at once.
    static std::mutex reading;
    const std::lock_guard lock(reading);

    std::string mended;
    if (options.invalid_utf8 == InvalidUtf8::mend && !utf8_valid(text)) {
        const std::size_t size = utf8_lossy_size(text);
        if (!reading_has_room(json_steps::heap_block(size + 1), options)) {
            return json_heap_limit_failure(options.heap_limit);
        }
        mended = decode_utf8_lossy(text);
        text = mended;
    }

    // Freed depth first on every way out, so that freeing never takes the heap past the limit.
    JsonValue value;
    // The room kept for the next step is given back however the reading ends.
    struct RoomGivenBack {
        ~RoomGivenBack() { g_reading_room.store(0, std::memory_order_relaxed); }
    } room_given_back;
    BoundedDomBuilder builder(*value, text, options);
    if (!builder.start()) return json_heap_limit_failure(options.heap_limit);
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
    if (builder.over_heap_limit()) return json_heap_limit_failure(options.heap_limit);
    return JsonReadFailure{Kind::syntax, builder.error().empty() ? std::string("invalid JSON") : builder.error()};
}

}  // namespace vorq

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

// How many times its longest token the JSON library can hold while it reads a text: its text of
// the token and its record of the bytes read, each in a block that grows by doubling (up to twice
// the token, and while a block moves its old one and its new one at once), and when the token is
// refused, its printable copy of the token (grown the same way), the message quoting it and the
// exception holding that message.
constexpr std::size_t k_lexer_copies = 8;

bool ends_bare_token(char c) {
    switch (c) {
        case ' ': case '\t': case '\r': case '\n': case ',': case ':': case '[': case ']': case '{': case '}':
        case '"': return true;
        default: return false;
    }
}

// Bytes of the longest token of `text` the JSON library would read whole: a string with its
// quotes, or a run of other bytes up to white space, punctuation or a quote (a number, a literal,
// or what the library reads as far as its error).
std::size_t longest_token(std::string_view text) noexcept {
    std::size_t longest = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at + 1;
        if (text[at] == '"') {
            // The string ends at the first quote after an even run of backslashes.
            for (;;) {
                end = text.find('"', end);
                if (end == std::string_view::npos) {
                    end = text.size();
                    break;
                }
                std::size_t backslashes = 0;
                while (text[end - 1 - backslashes] == '\\') ++backslashes;
                ++end;
                if (backslashes % 2 == 0) break;
            }
        } else if (ends_bare_token(text[at])) {
            at = end;
            continue;
        } else {
            while (end < text.size() && !ends_bare_token(text[end])) ++end;
        }
        longest = std::max(longest, end - at);
        at = end;
    }
    return longest;
}

// Builds the value from the reader's events. Stops at the first array or object that would nest
// deeper than the limit, so no later step recurses without bound, and at the first value built
// that leaves the process's heap without room to free the value.
//
// Freeing takes memory too: the JSON library destroys a value without recursion by moving the
// root's children into a vector of their own (reserved at the root's size), and the children of
// each container it takes off that vector onto its end, where the vector grows by doubling and
// holds its old block and its new one at once while it moves. Its peak is one slot per child of
// the root when nothing nests deeper, and below three slots per value under the root otherwise.
// Every look keeps room for that peak, so the value can always be freed within the limit.
class BoundedDomBuilder {
public:
    // `lexer_room`: heap kept free all along for the JSON library's copies of the token it reads.
    BoundedDomBuilder(Json& root, const JsonReadOptions& options, std::size_t lexer_room)
        : m_root(root), m_options(options), m_lexer_room(lexer_room) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
    bool string(Json::string_t& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return false; }  // never produced by JSON text

    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool key(Json::string_t& k) {
        count_child();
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
    // Heap the JSON library takes to free the value as built so far.
    [[nodiscard]] std::size_t freeing_cost() const {
        if (m_deeper_values == 0) return m_root_children * sizeof(Json);
        return 3 * (m_root_children + m_deeper_values) * sizeof(Json);
    }

    // A value placed in the container being built: a child of the root, or one nested deeper.
    void count_child() {
        if (m_stack.size() == 1) {
            ++m_root_children;
        } else {
            ++m_deeper_values;
        }
    }

    // False (and nothing more is built) once the heap has no room left to free the value.
    bool within_limit() {
        if (heap_has_room(m_lexer_room + freeing_cost(), m_options.heap_limit)) return true;
        m_over_heap_limit = true;
        return false;
    }

    // An array that is full moves its values to a block twice as large, and holds the old block and
    // the new one at once while they move; that peak, and freeing the value with the new child in
    // it, must fit before it is taken, since no look sees it afterwards.
    bool room_to_grow() {
        if (m_stack.empty() || !m_stack.back()->is_array()) return true;
        const auto& array = m_stack.back()->get_ref<const Json::array_t&>();
        if (array.size() < array.capacity()) return true;
        const std::size_t grown = std::max<std::size_t>(2 * array.size(), 1) * sizeof(Json);
        if (heap_has_room(m_lexer_room + grown + freeing_cost() + 3 * sizeof(Json), m_options.heap_limit)) return true;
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
            count_child();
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
    std::size_t m_lexer_room;
    std::vector<Json*> m_stack;
    Json* m_member = nullptr;
    std::size_t m_root_children = 0;  // values placed in the root array or object
    std::size_t m_deeper_values = 0;  // values placed in the containers below it
    bool m_too_deep = false;
    bool m_over_heap_limit = false;
    std::string m_error;
};

}  // namespace

bool json_text_has_room(std::size_t bytes, std::size_t heap_limit) noexcept { return heap_has_room(bytes, heap_limit); }

JsonReadFailure json_heap_limit_failure(std::size_t heap_limit) {
    constexpr std::size_t k_mib = 1024 * 1024;
    const std::string limit =
        heap_limit % k_mib == 0 ? fmt::format("{} MiB", heap_limit / k_mib) : fmt::format("{} bytes", heap_limit);
    return {JsonReadFailure::Kind::over_heap_limit, fmt::format("JSON value would take vorq past {} of memory", limit)};
}

std::variant<nlohmann::json, JsonReadFailure> read_json(std::string_view text, const JsonReadOptions& options) {
    using Kind = JsonReadFailure::Kind;
    // One reading at a time: the room looked for below is then not taken by another reading at once.
    static std::mutex reading;
    const std::lock_guard lock(reading);

    std::string mended;
    if (options.invalid_utf8 == InvalidUtf8::mend && !utf8_valid(text)) {
        const std::size_t size = utf8_lossy_size(text);
        if (!heap_has_room(size, options.heap_limit)) return json_heap_limit_failure(options.heap_limit);
        mended = decode_utf8_lossy(text);
        text = mended;
    }
    const std::size_t token = longest_token(text);
    if (token > options.heap_limit / k_lexer_copies || !heap_has_room(k_lexer_copies * token, options.heap_limit)) {
        return json_heap_limit_failure(options.heap_limit);
    }

    Json value;
    BoundedDomBuilder builder(value, options, k_lexer_copies * token);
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

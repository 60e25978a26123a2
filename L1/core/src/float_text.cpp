#include "vorq/float_text.hpp"

#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

namespace vorq {

std::optional<double> parse_f64(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && body.front() == '+') {
        body.remove_prefix(1);
        if (!body.empty() && body.front() == '-') return std::nullopt;
    }
    if (body.empty() || body.find('(') != std::string_view::npos) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (end != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large becomes an infinity and too small zero, as strtod rounds them.
        const std::string copy(body);
        return std::strtod(copy.c_str(), nullptr);
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

}  // namespace vorq

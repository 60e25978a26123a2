/*
 * Converts settings floats between f64 and f32 values and their text forms: the settings document,
 * reader messages, and decimal text typed for `config set`. narrow_to_f32 rounds the range above
 * FLT_MAX by hand and otherwise casts. parse_f32 checks the grammar itself and records where the
 * first non-zero digit sits, then lets std::from_chars do the rounding. When from_chars reports
 * out of range, those digit positions decide between infinity and zero. Both text forms add ".0"
 * so a whole number still reads as a float.
 */
#include "config/config_float.hpp"

#include "vorq/float_text.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace vorq {

// A plain cast of a finite double above FLT_MAX is undefined, so that range is rounded here; inf
// and nan are cast directly.
float narrow_to_f32(double value) {
    if (std::isnan(value) || std::isinf(value)) return static_cast<float>(value);
    const double magnitude = std::fabs(value);
    if (magnitude > static_cast<double>(FLT_MAX)) {
        // Halfway between FLT_MAX and 2^128 rounds to even, which is the infinity.
        const double halfway = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
        // Example: 3.5e38 lies past the halfway point and gives infinity, while FLT_MAX plus 2^100
        // lies below it and gives FLT_MAX.
        const float bound = magnitude >= halfway ? std::numeric_limits<float>::infinity() : FLT_MAX;
        return value < 0 ? -bound : bound;
    }
    return static_cast<float>(value);
}

std::string float_for_toml(double value) {
    std::string text = shortest_decimal(value);
    // Non-finite values keep the form shortest_decimal gives; a finite one without a point, such
    // as "3", becomes "3.0".
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string float_for_message(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string out(buffer, result.ptr);
    // An exponent also marks a float, so 8443 becomes "8443.0" while 1e300 stays "1e+300".
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

namespace {

// Only a is folded to lower case, so b must be lower case, as every caller here passes it.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ParseFloatError parse_f32(std::string_view text, float& out) {
    if (text.empty()) return ParseFloatError::empty;
    bool negative = false;
    std::string_view body = text;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // Special values are taken before the grammar below, which would reject them for having no
    // digit.
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        out = negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        return ParseFloatError::none;
    }
    if (equals_ignoring_case(body, "nan")) {
        out = negative ? -std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::quiet_NaN();
        return ParseFloatError::none;
    }

    // digits [. digits] with at least one digit, then [e|E [sign] digits].
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    long long first_significant = 0;  // 1-based place of the first non-zero digit in its part
    bool seen_point = false;
    bool seen_significant = false;
    bool significant_in_fraction = false;
    long long integer_digits = 0;
    long long fraction_digits = 0;
    for (; i < body.size(); ++i) {
        const char c = body[i];
        if (is_digit(c)) {
            ++mantissa_digits;
            if (seen_point)
                ++fraction_digits;
            else
                ++integer_digits;
            // Leading zeros are skipped: in "0.005" the first non-zero digit is the third of the
            // fraction, and in "0500" it is the second of the integer part.
            if (c != '0' && !seen_significant) {
                seen_significant = true;
                significant_in_fraction = seen_point;
                first_significant = seen_point ? fraction_digits : integer_digits;
            }
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    // Rejects ".", a bare sign, and text such as "e5" that starts with the exponent.
    if (mantissa_digits == 0) return ParseFloatError::invalid;
    long long exponent = 0;
    if (i < body.size()) {
        if (body[i] != 'e' && body[i] != 'E') return ParseFloatError::invalid;
        ++i;
        bool exponent_negative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
            exponent_negative = body[i] == '-';
            ++i;
        }
        if (i == body.size()) return ParseFloatError::invalid;
        for (; i < body.size(); ++i) {
            if (!is_digit(body[i])) return ParseFloatError::invalid;
            // The exponent stops growing once it reaches a billion, far beyond any f32 range, so a
            // long digit run cannot overflow it; only its sign and size matter below.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }

    // from_chars does not take a leading "+"; the body is handed over without its sign.
    float value = 0.0f;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // The magnitude is beyond the f32 range on one side: a large one becomes an infinity,
        // a tiny one zero.
        // Power of ten of the first non-zero digit.
        const long long power = significant_in_fraction ? -first_significant : integer_digits - first_significant;
        // Example: "0500" gives power 4 - 2 = 2, so "0500e40" is large and becomes infinity;
        // "0.005e-50" gives -3 - 50 and becomes zero.
        const bool large = seen_significant && power + exponent >= 0;
        value = large ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (result.ec != std::errc() || result.ptr != body.data() + body.size()) {
        return ParseFloatError::invalid;
    }
    // The sign is applied last, so "-0" yields negative zero and "-1e50" negative infinity.
    out = negative ? -value : value;
    return ParseFloatError::none;
}

}  // namespace vorq

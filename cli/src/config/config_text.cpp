/*
 * Normalizes words by trimming white space and lower-casing ASCII letters, and parses bounded
 * unsigned decimals into a status code plus an out value. It also maps each status to its fixed
 * message.
 */
#include "config/config_text.hpp"

#include "vorq/text.hpp"


namespace vorq {

std::string word_form(std::string_view text) {
    std::string out(trim_white_space(text));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

ParseUnsignedError parse_unsigned_decimal(std::string_view text, std::uint64_t max, std::uint64_t& out) {
    if (text.empty()) return ParseUnsignedError::empty;
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return ParseUnsignedError::invalid_digit;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return ParseUnsignedError::invalid_digit;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Overflow is tested before the multiply. With max 65535 and value 6553, digit 5 gives
        // (65535-5)/10 = 6553, so 65535 fits. Digit 6 gives 6552, which is below 6553, so the
        // result is too_large.
        if (value > (max - digit) / 10) return ParseUnsignedError::too_large;
        value = value * 10 + digit;
    }
    // out is written only on success; after any error it keeps its old value.
    out = value;
    return ParseUnsignedError::none;
}

std::string_view unsigned_error_message(ParseUnsignedError error) {
    switch (error) {
        case ParseUnsignedError::none: return {};
        case ParseUnsignedError::empty: return "cannot parse integer from empty string";
        case ParseUnsignedError::invalid_digit: return "invalid digit found in string";
        case ParseUnsignedError::too_large: return "number too large to fit in target type";
    }
    return "invalid digit found in string";
}

}  // namespace vorq

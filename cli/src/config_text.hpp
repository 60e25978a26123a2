// Small text helpers shared by the settings code and the target-word resolution.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorq {

// `text` without leading and trailing Unicode white space (the White_Space property).
std::string_view trim_white_space(std::string_view text);

// Word form: white space trimmed and ASCII A-Z lower-cased; other characters unchanged.
std::string word_form(std::string_view text);

enum class ParseUnsignedError { none, empty, invalid_digit, too_large };

// Decimal unsigned number: an optional "+" and one or more ASCII digits, nothing else, at most
// `max`. Read left to right, so the first fault met decides the error.
ParseUnsignedError parse_unsigned_decimal(std::string_view text, std::uint64_t max, std::uint64_t& out);

}  // namespace vorq

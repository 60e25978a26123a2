// Small text helpers shared by the settings code and the target-word resolution.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorq/text.hpp"

namespace vorq {


// Word form: white space trimmed and ASCII A-Z lower-cased; other characters unchanged.
std::string word_form(std::string_view text);

enum class ParseUnsignedError { none, empty, invalid_digit, too_large };

// Decimal unsigned number: an optional "+" and one or more ASCII digits, nothing else, at most
// `max`. Read left to right, so the first fault met decides the error.
ParseUnsignedError parse_unsigned_decimal(std::string_view text, std::uint64_t max, std::uint64_t& out);

// The message of a parse error ("cannot parse integer from empty string", "invalid digit found in
// string", "number too large to fit in target type"); empty for none.
std::string_view unsigned_error_message(ParseUnsignedError error);

}  // namespace vorq

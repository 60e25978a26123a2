// Decimal texts of 64-bit floats: the reader shared by the grammar and the node result readers,
// and the shortest positional writer shared by the settings document and the reports.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorq {

// A decimal floating-point text: an optional sign, digits with an optional fraction and exponent,
// or inf, infinity and nan in any letter case. No surrounding blanks. Too large gives an infinity,
// too small zero. Nothing when the text does not read in full.
std::optional<double> parse_f64(std::string_view text);

// The shortest decimal text that reads back as the same float, in positional notation (never an
// exponent) and without a fractional part when the value is whole: 10, 2.5, 0.0001, -3,
// 100000000000000000000. Zero is "0" ("-0" when negative); the others are "inf", "-inf" and "nan".
std::string shortest_decimal(double value);

}  // namespace vorq

// The decimal reader of 64-bit floating-point texts shared by the wallet grammar and the node
// result readers.
#pragma once

#include <optional>
#include <string_view>

namespace vorq {

// A decimal floating-point text: an optional sign, digits with an optional fraction and exponent,
// or inf, infinity and nan in any letter case. No surrounding blanks. Too large gives an infinity,
// too small zero. Nothing when the text does not read in full.
std::optional<double> parse_f64(std::string_view text);

}  // namespace vorq

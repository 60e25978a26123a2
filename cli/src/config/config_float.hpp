// Float conversions of the settings: f64 -> f32 narrowing, the document's float form, the
// form used in reader messages, and the decimal reader of `config set`.
#pragma once

#include <string>
#include <string_view>

namespace vorq {

// Nearest f32, ties to even; beyond the f32 range gives an infinity; inf and nan pass.
float narrow_to_f32(double value);

// The document form: nan, inf, -inf, 0.0, -0.0, or the shortest round-trip decimal in
// positional notation with ".0" after a whole number.
std::string float_for_toml(double value);

// Short form for messages ("1.5", "8443.0", "1e+300", "nan").
std::string float_for_message(double value);

enum class ParseFloatError { none, empty, invalid };

// Optional sign, then inf/infinity/nan in any case, or digits with at most one point and at least
// one digit and an optional exponent; nothing else. Rounds to the nearest f32 (overflow to inf).
ParseFloatError parse_f32(std::string_view text, float& out);

}  // namespace vorq

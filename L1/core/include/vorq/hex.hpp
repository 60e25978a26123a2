// The hex codec of vorq: lowercase on output, either case on input. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorq/secret.hpp"

namespace vorq {

// The value of one hex digit of either case (a byte or a character code), or -1 for any other.
int hex_digit_value(int c) noexcept;

// Two lowercase hex digits per byte, in order; an empty sequence gives an empty text.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// Reads `text` as consecutive two-character pairs, each one byte. Nothing is trimmed. A pair is a
// base-16 number of one byte: two hex digits of either case, or "+" followed by one hex digit.
// Gives nothing for a text of odd length or with any other character anywhere.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// hex_encode into an owner that wipes the text (for secret keys).
SecretString hex_encode_secret(std::span<const std::uint8_t> bytes);

// hex_decode into an owner that wipes the bytes (for secret keys).
std::optional<SecretBytes> hex_decode_secret(std::string_view text);

}  // namespace vorq

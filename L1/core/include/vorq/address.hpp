// The vorq account address: "vorq1", a 35-character body made from RIPEMD-160(SHA-256(public key))
// and a 4-character checksum over prefix and body, in the 32-character alphabet below. Each byte is
// written as two alphabet characters: its low five bits, then its high three bits. Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "vorq/crypto.hpp"

namespace vorq {

inline constexpr std::string_view k_address_alphabet = "023456789acdefghjklmnpqrstuvwxyz";
inline constexpr std::string_view k_address_prefix = "vorq1";
inline constexpr std::size_t k_address_body_size = 35;
inline constexpr std::size_t k_address_checksum_size = 4;
inline constexpr std::size_t k_address_size = 44;

// The 44-character address of a 32-byte Ed25519 public key.
std::string address_from_public_key(const Ed25519PublicKey& public_key);

// The 4-character checksum of `body`: the character pairs of the first two bytes of
// SHA-256("vorq1" followed by body).
std::string address_checksum(std::string_view body);

// True when `text`, taken unchanged, is 44 bytes, starts with "vorq1", has only ASCII digits and
// lowercase letters after the prefix, and ends with the checksum of characters 5 to 39.
bool address_is_valid(std::string_view text);

}  // namespace vorq

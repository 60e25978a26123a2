/*
 * Builds and checks vorq addresses: address_from_public_key hashes the key with SHA-256 then
 * RIPEMD-160, writes each byte as a character pair, cuts to the body length and appends the body's
 * checksum; address_is_valid recomputes that checksum from the text's own body.
 */
#include "vorq/address.hpp"

namespace vorq {

namespace {

// Byte 183 gives alphabet[23] (183 % 32), then alphabet[5] (183 / 32); the second index never
// exceeds 7.
void append_pair(std::string& out, std::uint8_t byte) {
    out.push_back(k_address_alphabet[byte % 32]);
    out.push_back(k_address_alphabet[byte / 32]);
}

ByteView as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string address_checksum(std::string_view body) {
    std::string input;
    input.reserve(k_address_prefix.size() + body.size());
    input.append(k_address_prefix).append(body);
    const Sha256Digest digest = sha256(as_bytes(input));
    std::string out;
    out.reserve(k_address_checksum_size);
    append_pair(out, digest[0]);
    append_pair(out, digest[1]);
    return out;
}

std::string address_from_public_key(const Ed25519PublicKey& public_key) {
    const Sha256Digest inner = sha256(public_key);
    const Ripemd160Digest hash = ripemd160(inner);
    std::string body;
    body.reserve(hash.size() * 2);
    for (std::uint8_t b : hash) append_pair(body, b);
    // The 20-byte hash makes 40 characters; keeping 35 drops bytes 18 and 19 and the high-bit
    // character of byte 17.
    body.resize(k_address_body_size);
    std::string address;
    address.reserve(k_address_size);
    address.append(k_address_prefix).append(body).append(address_checksum(body));
    return address;
}

bool address_is_valid(std::string_view text) {
    if (text.size() != k_address_size || !text.starts_with(k_address_prefix)) return false;
    for (std::size_t i = k_address_prefix.size(); i < text.size(); ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    }
    // Characters 5 to 39 are the body and 40 to 43 the checksum.
    const std::string_view body = text.substr(k_address_prefix.size(), k_address_body_size);
    return address_checksum(body) == text.substr(k_address_prefix.size() + k_address_body_size);
}

}  // namespace vorq

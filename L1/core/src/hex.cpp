#include "vorq/hex.hpp"

namespace vorq {

namespace {

constexpr char k_hex_digits[] = "0123456789abcdef";

// Decodes into `out` (sized text.size() / 2); false when the text is not valid hex.
bool decode_into(std::string_view text, std::uint8_t* out) {
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const char first = text[i];
        const int low = hex_digit_value(text[i + 1]);
        if (low < 0) return false;
        if (first == '+') {
            out[i / 2] = static_cast<std::uint8_t>(low);
            continue;
        }
        const int high = hex_digit_value(first);
        if (high < 0) return false;
        out[i / 2] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

template <class Text>
void encode_into(std::span<const std::uint8_t> bytes, Text& out) {
    for (std::uint8_t b : bytes) {
        out.push_back(k_hex_digits[b >> 4]);
        out.push_back(k_hex_digits[b & 0x0f]);
    }
}

}  // namespace

int hex_digit_value(int c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    encode_into(bytes, out);
    return out;
}

std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 2);
    if (!decode_into(text, out.data())) return std::nullopt;
    return out;
}

SecretString hex_encode_secret(std::span<const std::uint8_t> bytes) {
    SecretString out;
    out.reserve(bytes.size() * 2);
    encode_into(bytes, out);
    return out;
}

std::optional<SecretBytes> hex_decode_secret(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    SecretBytes out(text.size() / 2);
    if (!decode_into(text, out.data())) return std::nullopt;
    return out;
}

}  // namespace vorq

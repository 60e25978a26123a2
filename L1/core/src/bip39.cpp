/*
 * Implements BIP-39 in both directions. unicode_nfkd decomposes text with utf8proc into a
 * self-wiping code point buffer and re-encodes it into a SecretString. bip39_phrase_from_entropy
 * turns the entropy bits plus leading SHA-256 bits into 11-bit word indexes.
 * bip39_canonical_phrase runs that path backwards (NFKD, split at white space, binary-search
 * lookup, bit reassembly, checksum check) and rejoins the words. bip39_seed feeds the phrase and a
 * salt of "mnemonic" plus the NFKD passphrase to PBKDF2-HMAC-SHA512.
 */
#include "vorq/bip39.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vorq {

namespace detail {
// Generated at configure time from the checked word list (cmake/wordlist.cmake).
extern const std::array<std::string_view, k_bip39_word_list_size> k_bip39_english_words;
}  // namespace detail

namespace {

constexpr std::size_t k_bits_per_word = 11;

// Bits count from the most significant bit of byte 0: index 9 is byte 1, shifted right by 6.
bool bit_at(ByteView bytes, std::size_t index) {
    return ((bytes[index / 8] >> (7 - index % 8)) & 1) != 0;
}

// A vector of code points that wipes itself (an NFKD working buffer of a phrase or passphrase).
struct CodePointBuffer {
    std::vector<utf8proc_int32_t> points;
    // Wipes size() elements, which covers every decomposed point because unicode_nfkd resizes the
    // vector to the exact count before filling it.
    ~CodePointBuffer() { secure_wipe(points.data(), points.size() * sizeof(utf8proc_int32_t)); }
};

}  // namespace

std::span<const std::string_view, k_bip39_word_list_size> bip39_english_words() {
    return detail::k_bip39_english_words;
}

std::optional<std::uint16_t> bip39_word_index(std::string_view word) {
    const auto& words = detail::k_bip39_english_words;
    // Binary search; correct only because the list is in ascending byte order, the order
    // string_view comparison uses.
    const auto it = std::lower_bound(words.begin(), words.end(), word);
    if (it == words.end() || *it != word) return std::nullopt;
    return static_cast<std::uint16_t>(it - words.begin());
}

bool bip39_word_count_supported(std::size_t words) {
    return words >= 12 && words <= 24 && words % 3 == 0;
}

bool unicode_is_white_space(std::int32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

Result<SecretString> unicode_nfkd(std::string_view text) {
    const auto* input = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto length = static_cast<utf8proc_ssize_t>(text.size());
    const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT);
    // Decompose into our own buffer (counted first), so that no copy of the text is left in memory
    // that utf8proc allocated and freed.
    const utf8proc_ssize_t needed = utf8proc_decompose(input, length, nullptr, 0, options);
    // A negative result is utf8proc's error code. The first call, with no buffer, only counts the
    // code points.
    if (needed < 0) return Error("not valid UTF-8");
    CodePointBuffer buffer;
    buffer.points.resize(static_cast<std::size_t>(needed));
    const utf8proc_ssize_t count = utf8proc_decompose(input, length, buffer.points.data(), needed, options);
    // A count above the counted size would mean the buffer was too small, so it is refused like
    // invalid input.
    if (count < 0 || count > needed) return Error("not valid UTF-8");
    SecretString out;
    // A code point encodes to at most 4 bytes, so the appends never reallocate and leave no stale
    // copy of the text.
    out.reserve(static_cast<std::size_t>(count) * 4);
    for (utf8proc_ssize_t i = 0; i < count; ++i) {
        utf8proc_uint8_t encoded[4];
        const utf8proc_ssize_t n = utf8proc_encode_char(buffer.points[static_cast<std::size_t>(i)], encoded);
        out.append(std::string_view(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n)));
        secure_wipe(encoded, sizeof encoded);
    }
    return out;
}

Result<SecretString> bip39_phrase_from_entropy(ByteView entropy) {
    const std::size_t size = entropy.size();
    if (size < 16 || size > 32 || size % 4 != 0) {
        return Error("invalid entropy length " + std::to_string(size) + " bytes");
    }
    const Sha256Digest hash = sha256(entropy);
    const std::size_t entropy_bits = size * 8;
    // 16 bytes give (128 + 4) / 11 = 12 words; 32 bytes give (256 + 8) / 11 = 24.
    const std::size_t word_count = (entropy_bits + entropy_bits / 32) / k_bits_per_word;
    const auto& words = detail::k_bip39_english_words;
    SecretString phrase;
    phrase.reserve(word_count * 9);
    for (std::size_t w = 0; w < word_count; ++w) {
        std::uint32_t index = 0;
        for (std::size_t b = 0; b < k_bits_per_word; ++b) {
            const std::size_t bit = w * k_bits_per_word + b;
            // Bits past the entropy come from the hash; for 16 bytes, bits 128 to 131 are the top
            // four bits of hash[0].
            const bool set = bit < entropy_bits ? bit_at(entropy, bit) : bit_at(hash, bit - entropy_bits);
            index = (index << 1) | (set ? 1U : 0U);
        }
        if (w > 0) phrase.push_back(' ');
        phrase.append(words[index]);
    }
    return phrase;
}

Result<SecretString> bip39_canonical_phrase(std::string_view typed) {
    auto normal = unicode_nfkd(typed);
    if (!normal) return Error("mnemonic is not valid UTF-8");
    const std::string_view text = normal->view();

    // Words are the runs between Unicode white space.
    std::vector<std::string_view> words;
    std::size_t start = 0;
    bool in_word = false;
    for (std::size_t at = 0; at < text.size();) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                                    static_cast<utf8proc_ssize_t>(text.size() - at), &c);
        // utf8proc_iterate gives the bytes consumed, or a negative error code.
        if (n <= 0) return Error("mnemonic is not valid UTF-8");
        const bool space = unicode_is_white_space(c);
        if (space && in_word) words.push_back(text.substr(start, at - start));
        // A word starts at its first non-space character and is cut at the next white space. A
        // word running to the end is taken after the loop. The views point into normal, which
        // outlives them.
        if (!space && !in_word) start = at;
        in_word = !space;
        at += static_cast<std::size_t>(n);
    }
    if (in_word) words.push_back(text.substr(start));

    if (!bip39_word_count_supported(words.size())) {
        return Error("mnemonic has an invalid word count: " + std::to_string(words.size()) +
                     ". Word count must be 12, 15, 18, 21, or 24");
    }
    std::vector<std::uint16_t> indexes;
    indexes.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto index = bip39_word_index(words[i]);
        if (!index) {
            // Clears the indexes already found before the early return.
            secure_wipe(indexes.data(), indexes.size() * sizeof(std::uint16_t));
            return Error("mnemonic contains an unknown word (word " + std::to_string(i) + ")");
        }
        indexes.push_back(*index);
    }

    // 12 words hold 128 entropy bits and 4 checksum bits; 24 words hold 256 and 8.
    const std::size_t entropy_bits = words.size() * 32 / 3;
    const std::size_t checksum_bits = words.size() / 3;
    SecretBytes entropy(entropy_bits / 8);
    std::uint32_t checksum = 0;
    for (std::size_t bit = 0; bit < entropy_bits + checksum_bits; ++bit) {
        const std::uint16_t index = indexes[bit / k_bits_per_word];
        // Bit 12 is in word 1 at shift 11 - 1 - 1 = 9, counted from the top of its 11-bit index.
        const bool set = ((index >> (k_bits_per_word - 1 - bit % k_bits_per_word)) & 1) != 0;
        if (bit < entropy_bits) {
            // Entropy bits are packed most significant first, matching bit_at in
            // bip39_phrase_from_entropy.
            if (set) entropy[bit / 8] = static_cast<std::uint8_t>(entropy[bit / 8] | (0x80 >> (bit % 8)));
        } else {
            checksum = (checksum << 1) | (set ? 1U : 0U);
        }
    }
    secure_wipe(indexes.data(), indexes.size() * sizeof(std::uint16_t));
    const Sha256Digest hash = sha256(entropy.span());
    // The checksum is never more than 8 bits, so it is the top checksum_bits of hash[0]: for 12
    // words, hash[0] >> 4.
    const std::uint32_t expected = static_cast<std::uint32_t>(hash[0]) >> (8 - checksum_bits);
    if (checksum != expected) return Error("the mnemonic has an invalid checksum");

    SecretString canonical;
    // The joined text is never longer than text, because each gap between words had at least one
    // white-space byte.
    canonical.reserve(text.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) canonical.push_back(' ');
        canonical.append(words[i]);
    }
    return canonical;
}

Result<SecretBytes> bip39_seed(std::string_view phrase, std::string_view passphrase) {
    auto normal = unicode_nfkd(passphrase);
    if (!normal) return Error("passphrase is not valid UTF-8");
    SecretString salt;
    salt.reserve(8 + normal->size());
    salt.append("mnemonic");
    salt.append(normal->view());
    // The phrase bytes are used as given, without NFKD, so callers pass the canonical form.
    const ByteView password(reinterpret_cast<const std::uint8_t*>(phrase.data()), phrase.size());
    // A PBKDF2 failure is returned as it is, without a context message.
    return pbkdf2_hmac_sha512(password, salt.bytes(), k_bip39_seed_iterations, k_bip39_seed_size);
}

}  // namespace vorq

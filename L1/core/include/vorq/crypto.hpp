// Cryptographic primitives of vorq over OpenSSL's libcrypto: SHA-256, SHA-512, RIPEMD-160, PBKDF2,
// AES-256-GCM, Ed25519 public keys and the operating system's random source. Stateless; every
// function may run on any thread. Derived keys and plaintexts come back in wiping owners.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vorq/error.hpp"
#include "vorq/secret.hpp"

namespace vorq {

using ByteView = std::span<const std::uint8_t>;
using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha512Digest = std::array<std::uint8_t, 64>;
using Ripemd160Digest = std::array<std::uint8_t, 20>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;

inline constexpr std::size_t k_ed25519_secret_size = 32;
inline constexpr std::size_t k_aes_gcm_nonce_size = 12;
inline constexpr std::size_t k_aes_gcm_tag_size = 16;
inline constexpr std::size_t k_aes256_key_size = 32;

Sha256Digest sha256(ByteView data);
Sha512Digest sha512(ByteView data);
Ripemd160Digest ripemd160(ByteView data);

// SHA-256 of data that arrives in pieces (a file read in blocks): update with each piece in
// order, then finish once; finish gives the same digest as sha256 over the pieces joined.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void update(ByteView piece);
    Sha256Digest finish();

private:
    void* m_context;  // the library's digest context
};

// PBKDF2 (RFC 8018) with HMAC-SHA256 / HMAC-SHA512. Any password and salt length, empty included;
// an iteration count of 0 is taken as 1. Error: the library's reason (allocation failure only).
Result<SecretBytes> pbkdf2_hmac_sha256(ByteView password, ByteView salt, std::uint32_t iterations,
                                       std::size_t length);
Result<SecretBytes> pbkdf2_hmac_sha512(ByteView password, ByteView salt, std::uint32_t iterations,
                                       std::size_t length);

// Fills `out` from the operating system's random source. Error: "operating system random source
// failed: {reason}".
Status random_fill(std::span<std::uint8_t> out);

// The RFC 8032 public key of a 32-byte Ed25519 secret. The expanded secret lives only inside
// libcrypto, which wipes it; the key object is freed (and wiped) before returning.
// Error: a secret that is not 32 bytes, or the library's reason.
Result<Ed25519PublicKey> ed25519_public_key(ByteView secret);

// AES-256-GCM (NIST SP 800-38D) with a 12-byte nonce, a 16-byte tag and no associated data.
// The object keeps its key in a wiping owner; each operation uses its own cipher context.
class Aes256Gcm {
public:
    // Error: the library's reason (a key that is not 32 bytes, the cipher not available).
    static Result<Aes256Gcm> create(ByteView key);

    // The ciphertext followed by the tag. Error: the library's reason (a nonce that is not
    // 12 bytes, a plaintext beyond the GCM limit, a library failure).
    Result<std::vector<std::uint8_t>> seal(ByteView nonce, ByteView plaintext) const;

    // Checks the tag over `sealed` (ciphertext followed by tag), comparing all 16 bytes in constant
    // time, and gives the plaintext. Nothing for a nonce that is not 12 bytes, a `sealed` shorter
    // than the tag, a ciphertext beyond the GCM limit or a tag that does not match.
    std::optional<SecretBytes> open(ByteView nonce, ByteView sealed) const;

private:
    explicit Aes256Gcm(SecretBytes key) : m_key(std::move(key)) {}
    SecretBytes m_key;
};

}  // namespace vorq

#include "vorq/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>

namespace vorq {

namespace {

struct EvpMdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct EvpKdfFree {
    void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
};
struct EvpKdfCtxFree {
    void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
struct EvpPkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct EvpCipherCtxFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct EvpCipherFree {
    void operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); }
};

// The oldest error of libcrypto's queue for this thread as text (the queue is emptied), or
// `fallback` when the queue is empty.
std::string library_reason(const char* fallback) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The largest plaintext GCM takes under one nonce: 2^39 - 256 bits.
constexpr std::uint64_t k_gcm_max_plaintext = (std::uint64_t{1} << 36) - 32;

// EVP update calls take an int length; longer inputs go in chunks.
constexpr std::size_t k_update_chunk = std::size_t{1} << 30;

template <std::size_t N>
std::array<std::uint8_t, N> digest(const char* name, ByteView data) {
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, name, nullptr), &EVP_MD_free);
    std::unique_ptr<EVP_MD_CTX, EvpMdCtxFree> ctx(EVP_MD_CTX_new());
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    if (!md || !ctx || EVP_MD_get_size(md.get()) != static_cast<int>(N) ||
        EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out.data(), &length) != 1 || length != N) {
        // Only an allocation failure or a libcrypto built without the algorithm gets here.
        throw std::runtime_error(std::string("libcrypto cannot compute ") + name + ": " +
                                 library_reason("unavailable"));
    }
    return out;
}

Result<SecretBytes> pbkdf2(const char* digest_name, ByteView password, ByteView salt, std::uint32_t iterations,
                           std::size_t length) {
    std::unique_ptr<EVP_KDF, EvpKdfFree> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_PBKDF2, nullptr));
    if (!kdf) return Error("PBKDF2 unavailable: " + library_reason("not found"));
    std::unique_ptr<EVP_KDF_CTX, EvpKdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) return Error("PBKDF2 unavailable: " + library_reason("out of memory"));

    // PKCS#5 mode: no SP 800-132 lower bounds, so short salts and small counts are taken as given.
    int pkcs5_mode = 1;
    std::uint64_t count = iterations == 0 ? 1 : iterations;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5_mode),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digest_name), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<std::uint8_t*>(password.data()),
                                          password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &count),
        OSSL_PARAM_construct_end(),
    };
    SecretBytes out(length);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
        return Error("PBKDF2 failed: " + library_reason("derivation refused"));
    }
    return out;
}

}  // namespace

Sha256Digest sha256(ByteView data) { return digest<32>("SHA256", data); }

Sha256Stream::Sha256Stream() : m_context(EVP_MD_CTX_new()) {
    auto* ctx = static_cast<EVP_MD_CTX*>(m_context);
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        throw std::runtime_error("libcrypto cannot compute SHA256: " + library_reason("unavailable"));
    }
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_context)); }

void Sha256Stream::update(ByteView piece) {
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_context), piece.data(), piece.size()) != 1) {
        throw std::runtime_error("libcrypto cannot compute SHA256: " + library_reason("update refused"));
    }
}

Sha256Digest Sha256Stream::finish() {
    Sha256Digest out{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_context), out.data(), &length) != 1 || length != out.size()) {
        throw std::runtime_error("libcrypto cannot compute SHA256: " + library_reason("final refused"));
    }
    return out;
}
Sha512Digest sha512(ByteView data) { return digest<64>("SHA512", data); }
Ripemd160Digest ripemd160(ByteView data) { return digest<20>("RIPEMD160", data); }

Result<SecretBytes> pbkdf2_hmac_sha256(ByteView password, ByteView salt, std::uint32_t iterations,
                                       std::size_t length) {
    return pbkdf2("SHA256", password, salt, iterations, length);
}

Result<SecretBytes> pbkdf2_hmac_sha512(ByteView password, ByteView salt, std::uint32_t iterations,
                                       std::size_t length) {
    return pbkdf2("SHA512", password, salt, iterations, length);
}

Status random_fill(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
        if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
            return Error("operating system random source failed: " + library_reason("no entropy"));
        }
        done += chunk;
    }
    return {};
}

Result<Ed25519PublicKey> ed25519_public_key(ByteView secret) {
    if (secret.size() != k_ed25519_secret_size) return Error("Ed25519 secret key must be 32 bytes");
    // libcrypto expands the secret (SHA-512, clamped scalar) internally and wipes the expansion as
    // soon as the public key is computed; freeing the key object wipes its copy of the secret.
    std::unique_ptr<EVP_PKEY, EvpPkeyFree> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.data(), secret.size()));
    if (!key) return Error("cannot make Ed25519 key: " + library_reason("refused"));
    Ed25519PublicKey public_key{};
    std::size_t length = public_key.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &length) != 1 || length != public_key.size()) {
        return Error("cannot read Ed25519 public key: " + library_reason("refused"));
    }
    return public_key;
}

Result<Aes256Gcm> Aes256Gcm::create(ByteView key) {
    if (key.size() != k_aes256_key_size) return Error("invalid key length " + std::to_string(key.size()));
    std::unique_ptr<EVP_CIPHER, EvpCipherFree> cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
    if (!cipher) return Error(library_reason("AES-256-GCM unavailable"));
    SecretBytes copy(key.size());
    std::copy(key.begin(), key.end(), copy.data());
    return Aes256Gcm(std::move(copy));
}

Result<std::vector<std::uint8_t>> Aes256Gcm::seal(ByteView nonce, ByteView plaintext) const {
    if (nonce.size() != k_aes_gcm_nonce_size) return Error("invalid nonce length " + std::to_string(nonce.size()));
    if (plaintext.size() > k_gcm_max_plaintext) return Error("plaintext too long");
    std::unique_ptr<EVP_CIPHER_CTX, EvpCipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, m_key.data(), nonce.data()) != 1) {
        return Error(library_reason("cipher setup failed"));
    }
    std::vector<std::uint8_t> out(plaintext.size() + k_aes_gcm_tag_size);
    std::size_t written = 0;
    for (std::size_t at = 0; at < plaintext.size(); at += k_update_chunk) {
        const std::size_t chunk = std::min(k_update_chunk, plaintext.size() - at);
        int n = 0;
        if (EVP_EncryptUpdate(ctx.get(), out.data() + written, &n, plaintext.data() + at, static_cast<int>(chunk)) != 1) {
            return Error(library_reason("encryption failed"));
        }
        written += static_cast<std::size_t>(n);
    }
    int n = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &n) != 1) return Error(library_reason("encryption failed"));
    written += static_cast<std::size_t>(n);
    if (written != plaintext.size() ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(k_aes_gcm_tag_size),
                            out.data() + written) != 1) {
        return Error(library_reason("encryption failed"));
    }
    return out;
}

std::optional<SecretBytes> Aes256Gcm::open(ByteView nonce, ByteView sealed) const {
    if (nonce.size() != k_aes_gcm_nonce_size || sealed.size() < k_aes_gcm_tag_size) return std::nullopt;
    const std::size_t text_size = sealed.size() - k_aes_gcm_tag_size;
    if (text_size > k_gcm_max_plaintext) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, EvpCipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, m_key.data(), nonce.data()) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    SecretBytes plain(text_size);
    std::size_t written = 0;
    for (std::size_t at = 0; at < text_size; at += k_update_chunk) {
        const std::size_t chunk = std::min(k_update_chunk, text_size - at);
        int n = 0;
        if (EVP_DecryptUpdate(ctx.get(), plain.data() + written, &n, sealed.data() + at, static_cast<int>(chunk)) != 1) {
            ERR_clear_error();
            return std::nullopt;
        }
        written += static_cast<std::size_t>(n);
    }
    // The tag check of EVP_DecryptFinal_ex compares all 16 bytes with CRYPTO_memcmp (constant time).
    std::array<std::uint8_t, k_aes_gcm_tag_size> tag{};
    std::copy(sealed.end() - static_cast<std::ptrdiff_t>(tag.size()), sealed.end(), tag.begin());
    int n = 0;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &n) != 1) {
        ERR_clear_error();
        return std::nullopt;  // `plain` wipes the unauthenticated output
    }
    return plain;
}

}  // namespace vorq

/*
 * Wipes secrets from memory with OPENSSL_cleanse before their storage is freed or reused.
 * SecretBytes and SecretString own a vector or string and wipe it on destruction, on assignment
 * over it and after moving out of it. SecretString also wipes the buffer it leaves behind whenever
 * it copies or grows.
 */
#include "vorq/secret.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <utility>

namespace vorq {

void secure_wipe(void* data, std::size_t size) noexcept {
    // A null pointer or a zero size does nothing.
    if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

void secure_wipe(std::string& text) noexcept {
    // Every byte of the allocation up to its capacity may hold an earlier, longer content.
    text.resize(text.capacity());
    secure_wipe(text.data(), text.size());
    text.clear();
}

void secure_wipe(std::vector<std::uint8_t>& bytes) noexcept {
    // As with strings, the whole allocation is wiped, not just the current size; clear() then
    // keeps the capacity.
    bytes.resize(bytes.capacity());
    secure_wipe(bytes.data(), bytes.size());
    bytes.clear();
}

SecretBytes::SecretBytes(std::vector<std::uint8_t>&& bytes) noexcept : m_bytes(std::move(bytes)) {}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::move(other.m_bytes)) {
    other.m_bytes.clear();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // The old contents are wiped first, because the move assignment would release that buffer
        // unwiped.
        secure_wipe(m_bytes);
        m_bytes = std::move(other.m_bytes);
        other.m_bytes.clear();
    }
    return *this;
}

SecretBytes::~SecretBytes() { secure_wipe(m_bytes); }

SecretString::SecretString(std::string&& text) noexcept : m_text(std::move(text)) {
    secure_wipe(text);  // a moved-from short string keeps its characters in its local buffer
}

SecretString::SecretString(std::string_view text) {
    // Reserving the full size first lets assign fill one allocation, so no smaller buffer holding
    // part of the secret is left behind.
    m_text.reserve(text.size());
    m_text.assign(text);
}

SecretString::SecretString(const SecretString& other) {
    m_text.reserve(other.m_text.size());
    m_text.assign(other.m_text);
}

SecretString& SecretString::operator=(const SecretString& other) {
    if (this != &other) {
        secure_wipe(m_text);
        m_text.reserve(other.m_text.size());
        m_text.assign(other.m_text);
    }
    return *this;
}

SecretString::SecretString(SecretString&& other) noexcept : m_text(std::move(other.m_text)) {
    secure_wipe(other.m_text);
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
    if (this != &other) {
        secure_wipe(m_text);
        m_text = std::move(other.m_text);
        secure_wipe(other.m_text);
    }
    return *this;
}

SecretString::~SecretString() { secure_wipe(m_text); }

void SecretString::append(std::string_view text) {
    if (m_text.size() + text.size() > m_text.capacity()) {
        // Grow by hand so the old buffer is wiped before it is freed.
        std::string bigger;
        // Doubling keeps growth amortised: capacity 15 holding 10 bytes, appending 10, reserves
        // max(30, 20) = 30.
        bigger.reserve(std::max(m_text.capacity() * 2, m_text.size() + text.size()));
        bigger.assign(m_text);
        // Wiped before the move assignment releases this buffer.
        secure_wipe(m_text);
        m_text = std::move(bigger);
    }
    m_text.append(text);
}

void SecretString::push_back(char c) { append(std::string_view(&c, 1)); }

}  // namespace vorq

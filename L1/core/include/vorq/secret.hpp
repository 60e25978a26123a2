// Owners for secret material (keys, seeds, phrases, passwords). Their storage is overwritten with
// zeros, by writes the compiler cannot drop, when they are destroyed, assigned over or moved from.
// Callers keep secrets in these types from the moment they exist and never copy them into plain
// strings that outlive the operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorq {

// Overwrites `size` bytes at `data` with zeros (OPENSSL_cleanse).
void secure_wipe(void* data, std::size_t size) noexcept;

// Overwrites the whole storage of `text` (its capacity, not just its length) and empties it.
void secure_wipe(std::string& text) noexcept;

// Overwrites the whole storage of `bytes` and empties it.
void secure_wipe(std::vector<std::uint8_t>& bytes) noexcept;

// A byte buffer of fixed size, wiped on destruction. Move-only.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : m_bytes(size, 0) {}
    // Takes over `bytes` (its buffer moves, so nothing is left behind in the source).
    explicit SecretBytes(std::vector<std::uint8_t>&& bytes) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes();

    [[nodiscard]] std::uint8_t* data() { return m_bytes.data(); }
    [[nodiscard]] const std::uint8_t* data() const { return m_bytes.data(); }
    [[nodiscard]] std::size_t size() const { return m_bytes.size(); }
    [[nodiscard]] bool empty() const { return m_bytes.empty(); }
    [[nodiscard]] std::span<std::uint8_t> span() { return m_bytes; }
    [[nodiscard]] std::span<const std::uint8_t> span() const { return m_bytes; }
    std::uint8_t& operator[](std::size_t i) { return m_bytes[i]; }
    const std::uint8_t& operator[](std::size_t i) const { return m_bytes[i]; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// A text that holds a secret (a hex secret key, a phrase, a password), wiped on destruction.
// Copies are allowed (each copy wipes itself); moves leave nothing behind in the source.
class SecretString {
public:
    SecretString() = default;
    // Takes over `text` and wipes what the source may still hold (its short-string buffer).
    explicit SecretString(std::string&& text) noexcept;
    explicit SecretString(std::string_view text);
    SecretString(const SecretString& other);
    SecretString& operator=(const SecretString& other);
    SecretString(SecretString&& other) noexcept;
    SecretString& operator=(SecretString&& other) noexcept;
    ~SecretString();

    [[nodiscard]] std::string_view view() const { return m_text; }
    [[nodiscard]] const std::string& str() const { return m_text; }
    [[nodiscard]] std::size_t size() const { return m_text.size(); }
    [[nodiscard]] bool empty() const { return m_text.empty(); }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(m_text.data()), m_text.size()};
    }

    // Reserves room for `capacity` bytes so that later appends do not reallocate (and so leave no
    // stale copy in a freed buffer).
    void reserve(std::size_t capacity) { m_text.reserve(capacity); }
    void append(std::string_view text);
    void push_back(char c);

    friend bool operator==(const SecretString& a, const SecretString& b) { return a.m_text == b.m_text; }

private:
    std::string m_text;
};

}  // namespace vorq

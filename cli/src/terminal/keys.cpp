/*
 * Turns the raw bytes of a terminal into key events. decode_key waits up to the caller's timeout
 * for the first byte and at most the short escape timeout for each byte after it, then branches on
 * whether that first byte is ESC. A plain byte goes to plain_key, which maps control bytes and
 * collects the continuation bytes of a UTF-8 character. After an ESC, a CSI, SS3 or Alt form is
 * decoded, each by its own helper. fd_byte_source supplies the bytes by polling a descriptor and
 * reading one byte at a time, and every source error is passed back unchanged.
 */
#include "terminal/keys.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vorq {

namespace {

using Byte = unsigned char;
using Millis = std::chrono::milliseconds;

// A key with no text and neither Ctrl nor Alt set.
Key key(KeyCode code) { return Key{code, {}, false, false}; }

// The key of a CSI sequence "ESC [ params final".
Key csi_key(const std::string& params, Byte final) {
    switch (final) {
        case 'A': return key(KeyCode::up);
        case 'B': return key(KeyCode::down);
        case 'C': return key(KeyCode::right);
        case 'D': return key(KeyCode::left);
        case 'H': return key(KeyCode::home);
        case 'F': return key(KeyCode::end);
        case 'Z': return key(KeyCode::back_tab);
        case '~': {
            // Only the first parameter picks the key and anything after ';' is dropped, so "3;5~"
            // (Delete with a modifier) still gives delete_key, and both "1" and "7" give Home.
            const std::string first = params.substr(0, params.find(';'));
            if (first == "1" || first == "7") return key(KeyCode::home);
            if (first == "4" || first == "8") return key(KeyCode::end);
            if (first == "3") return key(KeyCode::delete_key);
            return key(KeyCode::unknown);
        }
        default: return key(KeyCode::unknown);
    }
}

// The key of an SS3 sequence "ESC O final" (cursor keys in application mode).
Key ss3_key(Byte final) {
    switch (final) {
        case 'A': return key(KeyCode::up);
        case 'B': return key(KeyCode::down);
        case 'C': return key(KeyCode::right);
        case 'D': return key(KeyCode::left);
        case 'H': return key(KeyCode::home);
        case 'F': return key(KeyCode::end);
        default: return key(KeyCode::unknown);
    }
}

// The byte length of a UTF-8 character from its lead byte, or 0 when the byte cannot start one:
// continuation bytes 0x80 to 0xBF, the overlong leads 0xC0 and 0xC1, and leads above 0xF4.
std::size_t utf8_length(Byte lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The key of one byte that is not ESC, reading the rest of a UTF-8 character when it starts one.
Result<Key> plain_key(Byte b, const ByteSource& next, Millis escape_timeout) {
    if (b == '\r' || b == '\n') return key(KeyCode::enter);
    if (b == '\t') return key(KeyCode::tab);
    if (b == 0x7F || b == 0x08) return key(KeyCode::backspace);
    if (b < 0x20) {
        // Bytes 0x01 to 0x1A are Ctrl+A to Ctrl+Z: 0x03 gives 'a' + 3 - 1 = 'c', the key that
        // is_ctrl('c') matches. 0x00 and 0x1C to 0x1F have no letter and give unknown.
        if (b >= 0x01 && b <= 0x1A) return Key{KeyCode::character, std::string(1, static_cast<char>('a' + b - 1)), true, false};
        return key(KeyCode::unknown);
    }
    const std::size_t length = utf8_length(b);
    if (length == 0) return key(KeyCode::unknown);
    std::string text(1, static_cast<char>(b));
    while (text.size() < length) {
        auto more = next(escape_timeout);
        if (!more) return std::move(more).error();
        // If the next byte does not arrive in time or is not a continuation byte, the character is
        // unknown, and a byte that was read here is not handed back.
        if (!*more || (**more & 0xC0) != 0x80) return key(KeyCode::unknown);
        text += static_cast<char>(**more);
    }
    return Key{KeyCode::character, std::move(text), false, false};
}

}  // namespace

Result<std::optional<Key>> decode_key(const ByteSource& next, Millis timeout, Millis escape_timeout) {
    auto first = next(timeout);
    if (!first) return std::move(first).error();
    // No byte within the timeout means no key, which is not an error.
    if (!*first) return std::optional<Key>();
    const Byte b = **first;
    if (b != 0x1B) {
        auto plain = plain_key(b, next, escape_timeout);
        if (!plain) return std::move(plain).error();
        return std::optional<Key>(std::move(*plain));
    }

    auto second = next(escape_timeout);
    if (!second) return std::move(second).error();
    // A lone ESC with nothing after it within escape_timeout is the Esc key itself.
    if (!*second) return std::optional<Key>(key(KeyCode::escape));
    const Byte introducer = **second;
    if (introducer == '[') {
        std::string params;
        while (true) {
            auto more = next(escape_timeout);
            if (!more) return std::move(more).error();
            if (!*more) return std::optional<Key>(key(KeyCode::unknown));
            const Byte c = **more;
            // Parameter bytes 0x20 to 0x3F are collected until a final byte 0x40 to 0x7E ends the
            // sequence. For example "ESC [ 3 ~" collects "3", and csi_key turns it into
            // delete_key. Any other byte ends the sequence as unknown.
            if (c >= 0x40 && c <= 0x7E) return std::optional<Key>(csi_key(params, c));
            if (c < 0x20 || c > 0x3F) return std::optional<Key>(key(KeyCode::unknown));
            params += static_cast<char>(c);
        }
    }
    if (introducer == 'O') {
        auto final = next(escape_timeout);
        if (!final) return std::move(final).error();
        if (!*final) return std::optional<Key>(key(KeyCode::unknown));
        return std::optional<Key>(ss3_key(**final));
    }
    // ESC ESC counts as a single Esc key, and the second ESC is consumed.
    if (introducer == 0x1B) return std::optional<Key>(key(KeyCode::escape));
    // ESC followed by any other byte is that byte's key with alt set. For example, ESC 'b' gives
    // the character "b" with alt true.
    auto alt = plain_key(introducer, next, escape_timeout);
    if (!alt) return std::move(alt).error();
    alt->alt = true;
    return std::optional<Key>(std::move(*alt));
}

ByteSource fd_byte_source(int fd) {
    return [fd](Millis limit) -> Result<std::optional<Byte>> {
        // The deadline is fixed once, so a retry after EINTR or EAGAIN waits only for the time
        // that remains. A negative remainder is clamped to a zero-timeout poll, which returns
        // nothing if no byte is ready.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::max<Millis::rep>(left.count(), 0)));
            if (ready < 0) {
                if (errno == EINTR) continue;
                return Error(os_error_text(errno));
            }
            if (ready == 0) return std::optional<Byte>();
            Byte b = 0;
            const ssize_t n = ::read(fd, &b, 1);
            if (n == 1) return std::optional<Byte>(b);
            // A zero-byte read after poll reported the descriptor readable means the input ended.
            if (n == 0) return Error("end of input");
            if (errno == EINTR || errno == EAGAIN) continue;
            return Error(os_error_text(errno));
        }
    };
}

}  // namespace vorq

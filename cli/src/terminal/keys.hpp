// Keys read from a terminal in raw mode: the bytes of one key press decoded into a key event.
// Arrows, Home/End, Delete, Enter, Tab, Shift+Tab, Backspace, Esc, printable characters (UTF-8)
// and control letters (Ctrl+C, Ctrl+D, ...). A bare Esc is told apart from the start of an escape
// sequence by a short time limit: the rest of a sequence arrives with its first byte, a second
// key press does not.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "vorq/error.hpp"

namespace vorq {

// How long the bytes after an ESC may take to arrive before the ESC counts as the Esc key.
inline constexpr std::chrono::milliseconds k_escape_timeout{10};

enum class KeyCode {
    character,  // a printable character, in `text`
    enter,
    escape,
    tab,
    back_tab,
    backspace,
    delete_key,
    up,
    down,
    left,
    right,
    home,
    end,
    unknown,    // a sequence this decoder does not know; it was read whole and is ignored
};

struct Key {
    KeyCode code = KeyCode::unknown;
    std::string text;   // `character`: its UTF-8 bytes; a control letter: the letter ("c" for Ctrl+C)
    bool ctrl = false;  // a control letter (code `character`)
    bool alt = false;   // the key came after an ESC (Alt held)

    [[nodiscard]] bool is_char(char c) const { return code == KeyCode::character && !ctrl && !alt && text == std::string(1, c); }
    [[nodiscard]] bool is_ctrl(char letter) const { return code == KeyCode::character && ctrl && text == std::string(1, letter); }
};

// The next byte of the input: nothing when none arrives within the time limit, or an error (end of
// input, a failed read).
using ByteSource = std::function<Result<std::optional<unsigned char>>(std::chrono::milliseconds)>;

// Decodes one key from `next`. Nothing when no byte arrives within `timeout`; the bytes after the
// first are each awaited at most `escape_timeout`. Errors of the source are returned unchanged.
Result<std::optional<Key>> decode_key(const ByteSource& next, std::chrono::milliseconds timeout,
                                      std::chrono::milliseconds escape_timeout = k_escape_timeout);

// A byte source over a file descriptor: poll(2) for the time limit, then read(2) of one byte, so
// nothing beyond the key is taken from the input. Errors: "end of input" when the input ended,
// the system's reason when reading failed.
ByteSource fd_byte_source(int fd);

}  // namespace vorq

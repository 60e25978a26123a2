// Terminal output helpers: every report line of vorq goes through these. All write to standard
// output, each numbered write as one locked write(2). A failed write is a fatal stop (code 101) on
// the command's thread; in a background task it ends only that task (see BackgroundTaskScope).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vorq {

// Style flags and colours of a styled piece.
struct Style {
    bool bold = false;
    bool dim = false;
    int colour = 0;  // SGR foreground code, 0 for none
};

inline constexpr Style k_dim{false, true, 0};
inline constexpr Style k_bold_bright_white{true, false, 97};
inline constexpr Style k_bright_white{false, false, 97};
inline constexpr Style k_bright_yellow{false, false, 93};
inline constexpr Style k_bright_cyan{false, false, 96};
inline constexpr Style k_cyan{false, false, 36};
inline constexpr Style k_bold_yellow{true, false, 33};
inline constexpr Style k_bold_green{true, false, 32};
inline constexpr Style k_bold_red{true, false, 31};

// The process-wide colour decision, made once at the first call.
bool colour_enabled();

// Pure formatters: the exact bytes of each piece and line for a given colour decision.
std::string styled(std::string_view text, Style style, bool colour);
std::string format_status_line(std::string_view glyph, Style glyph_style, std::string_view message, bool colour);
std::string format_kv(std::string_view label, std::string_view value, bool colour);
std::string format_header(std::string_view title, bool colour);
std::string format_banner(bool colour);
std::string format_splash(bool colour);

// Styled piece under the process decision.
std::string styled(std::string_view text, Style style);

void print_info(std::string_view message);
void print_warn(std::string_view message);
void print_ok(std::string_view message);
void print_error(std::string_view message);
void print_kv(std::string_view label, std::string_view value);
void print_header(std::string_view title);
void print_banner();
// The empty line that ends most reports.
void print_empty_line();
void print_splash();

// One whole write to standard output under the output lock (fatal stop on failure).
void write_stdout(std::string_view text);
// `before`, the value as terminal_json gives it (`indent` blanks per level, or one compact line
// when negative) and a line feed, written in pieces of bounded size like write_stdout.
void write_stdout_json(std::string_view before, const nlohmann::json& value, int indent);
// Writes the whole of `text` to standard error; failures are ignored. Async-signal-safe.
void write_stderr(std::string_view text) noexcept;

// Ends the process at once with code 101 after "{what}" on standard error.
[[noreturn]] void fatal_stop(std::string_view what);

// While alive on a thread, a failed write to standard output throws BackgroundWriteFailed
// instead of stopping the process, so only the background task ends.
struct BackgroundWriteFailed {};
class BackgroundTaskScope {
public:
    BackgroundTaskScope();
    ~BackgroundTaskScope();
    BackgroundTaskScope(const BackgroundTaskScope&) = delete;
    BackgroundTaskScope& operator=(const BackgroundTaskScope&) = delete;
};

// Notices of background work (the start-up update check) beside the terminal's interactive
// owners. A prompt, the menu or a full-screen view holds an InteractiveScreenScope for as long as it
// owns the terminal; while any scope lives, print_background_notice holds its text back instead of
// writing it into the screen, and when the last scope ends the held notices are written, in the
// order they came. Scopes nest and may be held on any thread.
class InteractiveScreenScope {
public:
    InteractiveScreenScope();
    ~InteractiveScreenScope();
    InteractiveScreenScope(const InteractiveScreenScope&) = delete;
    InteractiveScreenScope& operator=(const InteractiveScreenScope&) = delete;
};

// True while an InteractiveScreenScope lives.
bool interactive_screen_active();

// At most this many notices are held; later ones, and one equal to a notice already held, are
// dropped.
inline constexpr std::size_t k_max_held_notices = 8;

// Writes `text` (whole report lines) to standard output as one write, like write_stdout; while an
// interactive screen is active, holds it instead. A held notice that cannot be written when the
// last scope ends is dropped: the command goes on.
void print_background_notice(std::string text);

}  // namespace vorq

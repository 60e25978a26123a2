/*
 * Formats styled report lines and writes them to standard output. The colour decision is made
 * once, from the environment and whether standard output is a terminal. Each write goes through
 * write_stdout under g_stdout_lock, so writes from different threads do not interleave. A failed
 * write ends the process, except on a thread inside a BackgroundTaskScope, where it throws
 * instead. InteractiveScreenScope counts active screens under g_screen_lock, and background
 * notices that arrive meanwhile are held until the count falls to zero.
 */
#include "output.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "art.hpp"
#include "file_descriptor.hpp"
#include "platform.hpp"
#include "terminal_text.hpp"

#include <nlohmann/json.hpp>

namespace vorq {

namespace {

std::mutex g_stdout_lock;
// Per thread, so a BackgroundTaskScope on one thread leaves write failures on every other thread
// fatal.
thread_local bool t_background = false;

// The interactive screens that are active and the notices held back meanwhile. Taken before
// g_stdout_lock wherever both are held.
std::mutex g_screen_lock;
// Nesting count: held notices are flushed only when it returns to zero.
int g_active_screens = 0;
std::vector<std::string> g_held_notices;

// One whole write to standard output under the output lock; false when it failed.
bool write_stdout_checked(std::string_view text, int& failure) {
    // failure is the non-zero code from write_all, which write_stdout later passes to strerror.
    std::lock_guard lock(g_stdout_lock);
    failure = write_all(STDOUT_FILENO, text);
    return failure == 0;
}

bool env_valid_utf8(const char* value) { return value != nullptr && utf8_valid(value); }

// Precedence: CLICOLOR_FORCE with any value but "0" wins even over NO_COLOR. NO_COLOR being
// present, even empty, turns colour off. CLICOLOR=0 turns it off. Otherwise colour follows the
// terminal. Values that are not valid UTF-8 are ignored.
bool decide_colour() {
    const char* force = std::getenv("CLICOLOR_FORCE");
    if (env_valid_utf8(force) && std::strcmp(force, "0") != 0) return true;
    if (std::getenv("NO_COLOR") != nullptr) return false;
    const char* clicolor = std::getenv("CLICOLOR");
    if (env_valid_utf8(clicolor) && std::strcmp(clicolor, "0") == 0) return false;
    return stdout_is_terminal();
}

// Example: Style{true, false, 97} gives "\x1b[1;97m". A style with no flags gives "\x1b[m".
std::string sgr(Style style) {
    std::string codes;
    auto add = [&codes](int code) {
        if (!codes.empty()) codes += ';';
        codes += std::to_string(code);
    };
    if (style.bold) add(1);
    if (style.dim) add(2);
    if (style.colour != 0) add(style.colour);
    return "\x1b[" + codes + "m";
}

// Number of Unicode scalar values in UTF-8 text (continuation bytes are not counted).
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

bool colour_enabled() {
    // A function-local static is initialised once, so later changes to the environment have no
    // effect.
    static const bool enabled = decide_colour();
    return enabled;
}

std::string styled(std::string_view text, Style style, bool colour) {
    if (!colour) return std::string(text);
    const std::string open = sgr(style);
    constexpr std::string_view reset = "\x1b[0m";
    std::string out = open;
    std::size_t pos = 0;
    // Re-opens the style after each embedded reset so that inner styled pieces do not end the
    // outer style. Example: bold "a\x1b[0mb" becomes "\x1b[1ma\x1b[0m\x1b[1mb\x1b[0m".
    while (true) {
        const std::size_t hit = text.find(reset, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit + reset.size() - pos));
        out += open;
        pos = hit + reset.size();
    }
    out.append(text.substr(pos));
    out += reset;
    return out;
}

std::string styled(std::string_view text, Style style) { return styled(text, style, colour_enabled()); }

std::string format_status_line(std::string_view glyph, Style glyph_style, std::string_view message, bool colour) {
    std::string out = "  ";
    out += styled(glyph, glyph_style, colour);
    out += ' ';
    out += terminal_text(message);
    out += '\n';
    return out;
}

std::string format_kv(std::string_view label, std::string_view value, bool colour) {
    std::string padded = terminal_text(label);
    const std::size_t width = char_count(padded);
    // Pads the label to 16 characters so values line up. Longer labels are not cut and are
    // followed by a single space.
    if (width < 16) padded.append(16 - width, ' ');
    return "  " + styled(padded, k_dim, colour) + " " + styled(terminal_text(value), k_bright_white, colour) + "\n";
}

std::string format_header(std::string_view title, bool colour) {
    const std::string shown = terminal_text(title);
    std::string rule;
    for (std::size_t i = 0; i < shown.size(); ++i) rule += "\u2500";
    return "\n  " + styled(shown, k_bold_bright_white, colour) + "\n  " + styled(rule, k_dim, colour) + "\n";
}

namespace {
std::string slogan_line(bool colour) {
    return "  " + styled(art::k_slogan_first, k_dim, colour) + " " + styled("\u00b7", k_dim, colour) + " " +
           styled(art::k_slogan_second, k_dim, colour) + "\n";
}
}  // namespace

std::string format_banner(bool colour) {
    return styled(art::k_banner_letters, k_bright_yellow, colour) + "\n" + slogan_line(colour) + "\n";
}

std::string format_splash(bool colour) {
    return styled(art::k_splash_picture, k_bright_yellow, colour) + "\n" + "\n" +
           styled(art::k_splash_letters, k_bright_yellow, colour) + "\n" + "  " +
           styled(art::k_release_line, k_bold_bright_white, colour) + "\n" + "  " +
           styled(art::k_motto, k_bright_cyan, colour) + "\n" + slogan_line(colour) + "\n";
}

void print_info(std::string_view message) { write_stdout(format_status_line("\u25c9", k_cyan, message, colour_enabled())); }
void print_warn(std::string_view message) {
    write_stdout(format_status_line("\u26a0", k_bold_yellow, message, colour_enabled()));
}
void print_ok(std::string_view message) { write_stdout(format_status_line("\u2713", k_bold_green, message, colour_enabled())); }
void print_error(std::string_view message) {
    write_stdout(format_status_line("\u2717", k_bold_red, message, colour_enabled()));
}
void print_kv(std::string_view label, std::string_view value) { write_stdout(format_kv(label, value, colour_enabled())); }
void print_header(std::string_view title) { write_stdout(format_header(title, colour_enabled())); }

void print_empty_line() { write_stdout("\n"); }

// Writes the same bytes as format_banner, but as three separate writes.
void print_banner() {
    const bool colour = colour_enabled();
    write_stdout(styled(art::k_banner_letters, k_bright_yellow, colour) + "\n");
    write_stdout(slogan_line(colour));
    write_stdout("\n");
}

void print_splash() {
    const bool colour = colour_enabled();
    write_stdout(styled(art::k_splash_picture, k_bright_yellow, colour) + "\n");
    write_stdout("\n");
    write_stdout(styled(art::k_splash_letters, k_bright_yellow, colour) + "\n");
    write_stdout("  " + styled(art::k_release_line, k_bold_bright_white, colour) + "\n");
    write_stdout("  " + styled(art::k_motto, k_bright_cyan, colour) + "\n");
    write_stdout(slogan_line(colour));
    write_stdout("\n");
}

void write_stdout(std::string_view text) {
    int failure = 0;
    if (write_stdout_checked(text, failure)) return;
    // Inside a background task only that task ends. Everywhere else the process stops with code
    // 101.
    if (t_background) throw BackgroundWriteFailed{};
    fatal_stop(std::string("failed printing to stdout: ") + std::strerror(failure));
}

void write_stdout_json(std::string_view before, const nlohmann::json& value, int indent) {
    // The last piece is held back for the line feed, so a short value is one write, as a line is.
    std::string held(before);
    bool holds_piece = false;
    // Each new piece flushes the one before it, so `before` goes out with the first piece and the
    // last piece goes out with the line feed. Example: pieces "{" and "}" give the writes
    // "before{" and "}\n".
    stream_terminal_json(value, indent, [&](std::string_view piece) {
        if (holds_piece) {
            write_stdout(held);
            held.clear();
        }
        held += piece;
        holds_piece = true;
    });
    held += '\n';
    write_stdout(held);
}

void write_stderr(std::string_view text) noexcept { (void)write_all(STDERR_FILENO, text); }

void fatal_stop(std::string_view what) {
    std::string line(what);
    line += '\n';
    write_stderr(line);
    // _Exit skips destructors, atexit handlers and stdio flushing. Only the raw write to standard
    // error is relied on.
    std::_Exit(101);
}

BackgroundTaskScope::BackgroundTaskScope() { t_background = true; }
BackgroundTaskScope::~BackgroundTaskScope() { t_background = false; }

InteractiveScreenScope::InteractiveScreenScope() {
    std::lock_guard lock(g_screen_lock);
    ++g_active_screens;
}

InteractiveScreenScope::~InteractiveScreenScope() {
    std::lock_guard lock(g_screen_lock);
    // Only the outermost scope's end flushes the held notices.
    if (--g_active_screens > 0) return;
    // Written under the screen lock, so no screen starts drawing before they are out.
    for (const std::string& notice : g_held_notices) {
        int failure = 0;
        // Stops at the first failed write and drops the rest. Unlike write_stdout, this is not
        // fatal.
        if (!write_stdout_checked(notice, failure)) break;
    }
    g_held_notices.clear();
}

bool interactive_screen_active() {
    std::lock_guard lock(g_screen_lock);
    return g_active_screens > 0;
}

void print_background_notice(std::string text) {
    std::lock_guard lock(g_screen_lock);
    // Writes while holding g_screen_lock, so no screen can start during the write. A failed write
    // here still goes through write_stdout's fatal or throwing path.
    if (g_active_screens == 0) {
        write_stdout(text);
        return;
    }
    // Drops the notice once 8 are held, or when it equals a notice already held.
    if (g_held_notices.size() >= k_max_held_notices) return;
    if (std::find(g_held_notices.begin(), g_held_notices.end(), text) != g_held_notices.end()) return;
    g_held_notices.push_back(std::move(text));
}

}  // namespace vorq

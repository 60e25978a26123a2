/*
 * Shows interactive prompts inline below the cursor: choosing from a list, free text, a yes/no
 * confirmation and a password entered twice. Each prompt opens a TerminalSession, builds Lines of
 * styled text and hands them to an InlineFrame, which erases its earlier rows before every redraw.
 * Keys come through next_key, which applies Ctrl+C and Ctrl+D for every prompt. When an answer is
 * given the frame is replaced by a one-line summary; when reading fails the frame is abandoned so
 * that the error starts on a new line. Caller texts pass through terminal_text before they are
 * shown, and display_width counts their columns so the frame knows how many rows it spans.
 */
#include "terminal/prompt.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <csignal>
#include <memory>

#include "output.hpp"
#include "terminal/terminal.hpp"
#include "terminal_text.hpp"

namespace vorq {

namespace {

using Millis = std::chrono::milliseconds;

// Waiting for a key has no time limit; this is only the length of one wait.
constexpr Millis k_key_wait{24 * 60 * 60 * 1000};
// Longest answer kept; further keys are ignored.
constexpr std::size_t k_max_answer_bytes = 4096;
// Upper limit on a password entry in bytes. read_entry reserves this much up front and refuses any
// key that would go past it.
constexpr std::size_t k_max_password_bytes = 1024;

constexpr Style k_bold{true, false, 0};
constexpr Style k_prefix{true, false, 33};
constexpr Style k_marker{true, false, 36};
constexpr Style k_highlight{false, false, 36};
constexpr Style k_done{false, false, 32};
constexpr Style k_failed{false, false, 31};

// Shown in the password summary in place of the entry.
constexpr std::string_view k_hidden = "[hidden]";

// One line of a frame: its bytes and its width in columns.
struct Line {
    std::string bytes;
    std::size_t width = 0;

    // The bytes receive the styled form, but the width counts only the visible text, so colour
    // escapes never add to the row count.
    Line& add(std::string_view text, Style style, bool colour) {
        bytes += styled(text, style, colour);
        width += display_width(text);
        return *this;
    }
    Line& add(std::string_view text) {
        bytes += text;
        width += display_width(text);
        return *this;
    }
};

// `text` cut to at most `columns` columns, at a character boundary.
std::string fit(std::string_view text, std::size_t columns) {
    // Adds up character widths and stops before the first character that would exceed `columns`.
    // For example, three double-width characters cut to 5 columns keep two of them (4 columns),
    // because the third would make 6. An undecodable byte counts as one byte and one column, and a
    // negative width counts as 0.
    std::size_t used = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        utf8proc_int32_t cp = 0;
        const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                        static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
        const std::size_t step = n > 0 ? static_cast<std::size_t>(n) : 1;
        const std::size_t w = n > 0 ? static_cast<std::size_t>(std::max(utf8proc_charwidth(cp), 0)) : 1;
        if (used + w > columns) break;
        used += w;
        pos += step;
    }
    return std::string(text.substr(0, pos));
}

// A character typed by the operator that may stand in an answer: printable and shown as itself.
bool printable(const Key& key) {
    // Terminal_text leaving the key's text unchanged means nothing in it would be altered when
    // shown. Ctrl and Alt keys are excluded.
    return key.code == KeyCode::character && !key.ctrl && !key.alt && terminal_text(key.text) == key.text;
}

// Removes the last UTF-8 character by popping continuation bytes until a lead byte has been
// popped. For example, "aé" (61 C3 A9) loses A9 and then C3, leaving "a".
void pop_character(std::string& text) {
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

// The lines a prompt has drawn below the cursor's starting line, redrawn in place as a whole.
class InlineFrame {
public:
    explicit InlineFrame(TerminalSession& session) : m_session(session) {}

    // Replaces what was drawn with `lines`; the cursor stays after the last line's text.
    Status draw(const std::vector<Line>& lines) {
        // The column count is at least 1 so the row division below never divides by zero.
        const std::size_t cols = static_cast<std::size_t>(std::max(m_session.size().cols, 1));
        // The erase of the previous drawing starts the same write, so one frame replaces the
        // other.
        std::string frame = erase();
        int rows = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) frame += "\n";
            frame += lines[i].bytes;
            // Each line takes ceil(width / cols) rows, and an empty line still takes one. A width
            // of 85 in 80 columns counts as 2 rows. m_rows keeps this total for the next erase.
            rows += static_cast<int>(std::max<std::size_t>(1, (lines[i].width + cols - 1) / cols));
        }
        m_rows = rows;
        return m_session.write_frame(frame);
    }

    // Clears what was drawn and leaves `summary` as one line, or nothing when it is empty.
    Status finish(const std::optional<Line>& summary) {
        std::string frame = erase();
        if (summary) frame += summary->bytes + "\n";
        m_rows = 0;
        return m_session.write_frame(frame);
    }

    // For a prompt that ends without an answer: leaves what was drawn and ends its last line, so
    // that what follows (the error report) starts on a line of its own. A failed write changes
    // nothing more: the prompt's own error is the one reported.
    void abandon() {
        // If nothing is drawn, there is no line to end.
        if (m_rows == 0) return;
        m_rows = 0;
        (void)m_session.write_frame("\n");
    }

private:
    // Returns to column 0, moves up m_rows - 1 rows to the frame's first row, then clears to the
    // end of the screen. This relies on draw leaving the cursor on the frame's last row; for
    // example, m_rows 3 gives "\r\x1b[2A\x1b[J".
    [[nodiscard]] std::string erase() const {
        if (m_rows == 0) return {};
        std::string text = "\r";
        if (m_rows > 1) text += "\x1b[" + std::to_string(m_rows - 1) + "A";
        return text + "\x1b[J";
    }

    TerminalSession& m_session;
    int m_rows = 0;
};

// What a key means to every prompt: Ctrl+C ends the process as SIGINT does (the session's signal
// handler gives the terminal back first), Ctrl+D ends the input.
enum class Common { none, end_of_input };

Common common_key(const Key& key) {
    if (key.is_ctrl('c')) ::raise(SIGINT);  // returns only when the process ignores SIGINT
    if (key.is_ctrl('d')) return Common::end_of_input;
    return Common::none;
}

Error end_of_input() { return Error("Cannot read from the terminal", {"end of input"}); }

// The next key for the prompt drawn in `frame`. When the input ends or fails, the prompt is
// abandoned (its line ended) before the error is returned.
Result<Key> next_key(TerminalSession& session, InlineFrame& frame, Millis escape_timeout) {
    while (true) {
        // A wait that ends with no key just loops, so in effect the prompt waits without limit.
        auto key = session.read_key(k_key_wait, escape_timeout);
        if (!key) {
            frame.abandon();
            return std::move(key).error();
        }
        if (!*key) continue;
        if (common_key(**key) == Common::end_of_input) {
            frame.abandon();
            return end_of_input();
        }
        return std::move(**key);
    }
}

}  // namespace

// Sums the utf8proc width of each character. An undecodable byte counts as one column and negative
// widths count as 0, the same rules fit uses, so cut text and measured text agree.
std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        utf8proc_int32_t cp = 0;
        const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                        static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
        if (n <= 0) {
            ++width;
            ++pos;
            continue;
        }
        width += static_cast<std::size_t>(std::max(utf8proc_charwidth(cp), 0));
        pos += static_cast<std::size_t>(n);
    }
    return width;
}

// The theme alone picks the layout, with its "?" prefix and markers. Colour escapes are added only
// when colour_enabled also allows them.
TerminalPrompter::TerminalPrompter(PromptTheme theme, TerminalPrompterOptions options)
    : m_theme(theme), m_colour(theme == PromptTheme::coloured && colour_enabled()), m_options(options) {}

Result<std::optional<std::size_t>> TerminalPrompter::select(std::string_view title_text,
                                                            const std::vector<std::string>& items, SelectCancel cancel,
                                                            SelectStart start) {
    // The cursor is hidden because this prompt has no typed entry.
    auto opened = TerminalSession::open(m_options.in_fd, m_options.out_fd, ScreenModes{.hide_cursor = true});
    if (!opened) return std::move(opened).error();
    TerminalSession& session = **opened;
    InlineFrame frame(session);

    const std::string title = terminal_text(title_text);
    std::vector<std::string> labels;
    for (const auto& item : items) labels.push_back(terminal_text(item));
    const std::size_t count = labels.size();
    std::optional<std::size_t> highlight;
    // With any other start, no item is lit until the first move, and Enter does nothing until
    // then.
    if (start == SelectStart::first_item && count > 0) highlight = 0;
    std::size_t top = 0;

    while (true) {
        const TerminalSize size = session.size();
        // The width is one column less than the terminal's, and the room is the terminal's rows
        // less two; both are at least 1.
        const std::size_t width = static_cast<std::size_t>(std::max(size.cols - 1, 1));
        const std::size_t room = static_cast<std::size_t>(std::max(size.rows - 2, 1));
        // Moves the window so the lit item stays within [top, top + room). For example, with room
        // 5 and item 7 lit from top 0, top becomes 7 + 1 - 5 = 3, so items 3 to 7 are shown.
        if (highlight) {
            if (*highlight < top) top = *highlight;
            if (*highlight >= top + room) top = *highlight + 1 - room;
        }
        if (count <= room) top = 0;

        std::vector<Line> lines;
        Line head;
        if (m_theme == PromptTheme::coloured) {
            // Four columns are kept for "? " before the title and " ›" after it.
            head.add("?", k_prefix, m_colour).add(" ").add(fit(title, width > 4 ? width - 4 : 1), k_bold, m_colour);
            head.add(" ").add("\u203a", k_dim, m_colour);
        } else {
            head.add(fit(title, width > 1 ? width - 1 : 1)).add(":");
        }
        lines.push_back(std::move(head));
        for (std::size_t i = top; i < count && i < top + room; ++i) {
            const std::string label = fit(labels[i], width > 2 ? width - 2 : 1);
            Line line;
            const bool lit = highlight && *highlight == i;
            if (m_theme == PromptTheme::coloured) {
                if (lit) {
                    line.add("\u276f", k_marker, m_colour).add(" ").add(label, k_highlight, m_colour);
                } else {
                    line.add("  ").add(label);
                }
            } else {
                line.add(lit ? "> " : "  ").add(label);
            }
            lines.push_back(std::move(line));
        }
        if (Status s = frame.draw(lines); !s) return std::move(s).error();

        auto key = next_key(session, frame, m_options.escape_timeout);
        if (!key) return std::move(key).error();
        const Key& k = *key;
        // With no items, only a permitted cancel can end the prompt, and every other key is
        // ignored.
        if (count == 0) {
            if (cancel == SelectCancel::allowed && (k.code == KeyCode::escape || k.is_char('q'))) break;
            continue;
        }
        if (k.code == KeyCode::down || k.code == KeyCode::tab || k.is_char('j')) {
            // Down, Tab and j move down and wrap from the last item to the first; with nothing
            // lit, they light the first. Up and k wrap the other way and light the last item.
            highlight = highlight ? (*highlight + 1) % count : 0;
        } else if (k.code == KeyCode::up || k.is_char('k')) {
            highlight = highlight ? (*highlight + count - 1) % count : count - 1;
        } else if (k.code == KeyCode::enter || k.is_char(' ')) {
            if (!highlight) continue;
            Line summary;
            if (m_theme == PromptTheme::coloured) {
                summary.add("\u2714", k_done, m_colour).add(" ").add(title, k_bold, m_colour).add(" ");
                summary.add("\u00b7", k_dim, m_colour).add(" ").add(labels[*highlight], k_done, m_colour);
            } else {
                summary.add(title).add(": ").add(labels[*highlight]);
            }
            if (Status s = frame.finish(summary); !s) return std::move(s).error();
            // The index matches `items`, because labels were built in the same order.
            return highlight;
        } else if (cancel == SelectCancel::allowed && (k.code == KeyCode::escape || k.is_char('q'))) {
            break;
        }
    }
    // Reached only on cancel: the frame is cleared without a summary and no index is returned.
    if (Status s = frame.finish(std::nullopt); !s) return std::move(s).error();
    return std::optional<std::size_t>();
}

Result<std::string> TerminalPrompter::text(std::string_view prompt_text, std::optional<std::string_view> default_value,
                                           EmptyAnswer empty) {
    auto opened = TerminalSession::open(m_options.in_fd, m_options.out_fd, ScreenModes{});
    if (!opened) return std::move(opened).error();
    TerminalSession& session = **opened;
    InlineFrame frame(session);

    const std::string prompt = terminal_text(prompt_text);
    const std::optional<std::string> shown_default =
        default_value ? std::optional<std::string>(terminal_text(*default_value)) : std::nullopt;
    std::string answer;
    while (true) {
        Line line;
        if (m_theme == PromptTheme::coloured) {
            line.add("?", k_prefix, m_colour).add(" ").add(prompt, k_bold, m_colour);
            if (shown_default) line.add(" ").add("(" + *shown_default + ")", k_dim, m_colour);
            line.add(" ").add("\u203a", k_dim, m_colour).add(" ").add(answer);
        } else {
            line.add(prompt);
            if (shown_default) line.add(" [" + *shown_default + "]");
            line.add(": ").add(answer);
        }
        if (Status s = frame.draw({line}); !s) return std::move(s).error();

        auto key = next_key(session, frame, m_options.escape_timeout);
        if (!key) return std::move(key).error();
        const Key& k = *key;
        // Enter on an empty answer takes the default if there is one. Without a default, a refused
        // empty answer keeps the prompt open; otherwise the empty answer is accepted.
        if (k.code == KeyCode::enter) {
            if (answer.empty()) {
                if (default_value) {
                    answer = std::string(*default_value);
                } else if (empty == EmptyAnswer::refused) {
                    continue;
                }
            }
            break;
        }
        if (k.code == KeyCode::backspace) {
            pop_character(answer);
        } else if (printable(k) && answer.size() + k.text.size() <= k_max_answer_bytes) {
            answer += k.text;
        }
    }
    Line summary;
    if (m_theme == PromptTheme::coloured) {
        summary.add("\u2714", k_done, m_colour).add(" ").add(prompt, k_bold, m_colour).add(" ");
        summary.add("\u00b7", k_dim, m_colour).add(" ").add(terminal_text(answer), k_done, m_colour);
    } else {
        // The answer is escaped for the summary because a default need not be printable, while the
        // unescaped answer is returned.
        summary.add(prompt).add(": ").add(terminal_text(answer));
    }
    if (Status s = frame.finish(summary); !s) return std::move(s).error();
    return answer;
}

// Draws its line once: Enter keeps the default, y or n in either case decides, and every other key
// is ignored.
Result<bool> TerminalPrompter::confirm(std::string_view prompt_text, bool default_value) {
    auto opened = TerminalSession::open(m_options.in_fd, m_options.out_fd, ScreenModes{});
    if (!opened) return std::move(opened).error();
    TerminalSession& session = **opened;
    InlineFrame frame(session);

    const std::string prompt = terminal_text(prompt_text);
    Line line;
    if (m_theme == PromptTheme::coloured) {
        line.add("?", k_prefix, m_colour).add(" ").add(prompt, k_bold, m_colour).add(" ");
        line.add(default_value ? "(Y/n)" : "(y/N)", k_dim, m_colour).add(" ").add("\u203a", k_dim, m_colour).add(" ");
    } else {
        line.add(prompt).add(default_value ? " [Y/n] " : " [y/N] ");
    }
    if (Status s = frame.draw({line}); !s) return std::move(s).error();

    bool answer = default_value;
    while (true) {
        auto key = next_key(session, frame, m_options.escape_timeout);
        if (!key) return std::move(key).error();
        const Key& k = *key;
        if (k.code == KeyCode::enter) break;
        if (k.is_char('y') || k.is_char('Y')) {
            answer = true;
            break;
        }
        if (k.is_char('n') || k.is_char('N')) {
            answer = false;
            break;
        }
    }
    const std::string_view word = answer ? "yes" : "no";
    Line summary;
    if (m_theme == PromptTheme::coloured) {
        summary.add("\u2714", k_done, m_colour).add(" ").add(prompt, k_bold, m_colour).add(" ");
        summary.add("\u00b7", k_dim, m_colour).add(" ").add(word, k_done, m_colour);
    } else {
        summary.add(prompt).add(" ").add(word);
    }
    if (Status s = frame.finish(summary); !s) return std::move(s).error();
    return answer;
}

Result<SecretString> TerminalPrompter::password(std::string_view prompt_text, std::string_view confirmation_text,
                                                std::string_view mismatch_text) {
    auto opened = TerminalSession::open(m_options.in_fd, m_options.out_fd, ScreenModes{});
    if (!opened) return std::move(opened).error();
    TerminalSession& session = **opened;
    InlineFrame frame(session);

    const std::string prompt = terminal_text(prompt_text);
    const std::string confirmation = terminal_text(confirmation_text);
    std::optional<Line> mismatch;

    auto prompt_line = [&](const std::string& text) {
        Line line;
        if (m_theme == PromptTheme::coloured) {
            line.add("?", k_prefix, m_colour).add(" ").add(text, k_bold, m_colour).add(" ");
            line.add("\u203a", k_dim, m_colour).add(" ");
        } else {
            line.add(text).add(": ");
        }
        return line;
    };
    // Reads one hidden entry; it is never drawn.
    auto read_entry = [&](const std::string& text) -> Result<SecretString> {
        std::vector<Line> lines;
        // After a mismatch, its line stays above both entries until they match.
        if (mismatch) lines.push_back(*mismatch);
        lines.push_back(prompt_line(text));
        if (Status s = frame.draw(lines); !s) return std::move(s).error();
        SecretString entry;
        entry.reserve(k_max_password_bytes);
        while (true) {
            auto key = next_key(session, frame, m_options.escape_timeout);
            if (!key) return std::move(key).error();
            Key& k = *key;
            if (k.code == KeyCode::enter) {
                // Enter on an empty entry is ignored.
                if (!entry.empty()) return entry;
            } else if (k.code == KeyCode::backspace) {
                // Rebuilt in place of a shortened copy, so no stale byte stays in the buffer.
                std::string_view kept = entry.view();
                // Steps back over continuation bytes and then the lead byte, the same cut that
                // pop_character makes.
                std::size_t cut = kept.size();
                while (cut > 0 && (static_cast<unsigned char>(kept[cut - 1]) & 0xC0) == 0x80) --cut;
                if (cut > 0) --cut;
                SecretString shorter;
                shorter.reserve(k_max_password_bytes);
                shorter.append(kept.substr(0, cut));
                entry = std::move(shorter);
            } else if (printable(k) && entry.size() + k.text.size() <= k_max_password_bytes) {
                entry.append(k.text);
            }
            // The key's text is wiped after every key, whether or not it was added to the entry.
            secure_wipe(k.text);
        }
    };

    while (true) {
        auto first = read_entry(prompt);
        if (!first) return std::move(first).error();
        auto second = read_entry(confirmation);
        if (!second) return std::move(second).error();
        // On a mismatch the loop asks for both entries again, with the mismatch line drawn above
        // them.
        if (*first == *second) {
            Line summary;
            if (m_theme == PromptTheme::coloured) {
                summary.add("\u2714", k_done, m_colour).add(" ").add(prompt, k_bold, m_colour).add(" ");
                summary.add("\u00b7", k_dim, m_colour).add(" ").add(k_hidden, k_done, m_colour);
            } else {
                summary.add(prompt).add(": ").add(k_hidden);
            }
            if (Status s = frame.finish(summary); !s) return std::move(s).error();
            // Only the first entry is returned; the second is destroyed at the end of the scope.
            return std::move(*first);
        }
        Line line;
        if (m_theme == PromptTheme::coloured) {
            line.add("\u2718", k_failed, m_colour).add(" ").add(terminal_text(mismatch_text), k_failed, m_colour);
        } else {
            line.add(terminal_text(mismatch_text));
        }
        mismatch = std::move(line);
    }
}

}  // namespace vorq

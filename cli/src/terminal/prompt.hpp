// Interactive prompts: an arrow-key choice, one-line text input, a yes/no confirmation and hidden
// password input with a confirmation. Drawn inline on standard error and answered with keys read
// from standard input, which must be a terminal. After an answer the prompt's lines are replaced
// by one summary line; after a cancel nothing stays.
//
// Two themes: the coloured one (operator menu, self-update confirmation) and the plain one
// (onboarding wizard). Colour is written only where the output rules allow it.
//
// Every prompt fails with the program's error value when the terminal fails: no terminal on
// standard input, input that ends (end of input, Ctrl+D, the terminal going away) or a write that
// fails; the terminal is restored first. A prompt whose input ends leaves its lines on the screen
// with the last one ended, so the report that follows starts on a line of its own. Ctrl+C ends
// the process as SIGINT does, after restoring the terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "terminal/keys.hpp"
#include "vorq/error.hpp"
#include "vorq/secret.hpp"

namespace vorq {

enum class PromptTheme { coloured, plain };
enum class SelectCancel { allowed, refused };    // whether Esc and "q" cancel the choice
enum class SelectStart { no_highlight, first_item };
enum class EmptyAnswer { refused, accepted };    // an empty answer without a default

// The prompt operations, as the menu and the wizard use them. The terminal serves them through
// TerminalPrompter; tests may script them.
class Prompter {
public:
    virtual ~Prompter() = default;

    // Down, Tab and "j" move the highlight down (from none: to the first item), Up and "k" up
    // (from none: to the last), both wrapping; Enter or Space chooses the highlighted item and
    // does nothing while none is. With `cancel` allowed, Esc and "q" cancel: nothing is returned.
    virtual Result<std::optional<std::size_t>> select(std::string_view title, const std::vector<std::string>& items,
                                                      SelectCancel cancel, SelectStart start) = 0;

    // One line of text, returned as typed. An empty answer gives the default when there is one;
    // without one it is returned when `empty` is accepted, else the prompt keeps asking.
    virtual Result<std::string> text(std::string_view prompt, std::optional<std::string_view> default_value,
                                     EmptyAnswer empty) = 0;

    // "y" or "n", or Enter for the default.
    virtual Result<bool> confirm(std::string_view prompt, bool default_value) = 0;

    // A password typed twice without echo. An empty entry is asked again; when the two entries
    // differ, `mismatch` is shown and both are asked again.
    virtual Result<SecretString> password(std::string_view prompt, std::string_view confirmation,
                                          std::string_view mismatch) = 0;
};

struct TerminalPrompterOptions {
    int in_fd = STDIN_FILENO;
    int out_fd = STDERR_FILENO;
    std::chrono::milliseconds escape_timeout = k_escape_timeout;
};

class TerminalPrompter final : public Prompter {
public:
    explicit TerminalPrompter(PromptTheme theme, TerminalPrompterOptions options = {});

    Result<std::optional<std::size_t>> select(std::string_view title, const std::vector<std::string>& items,
                                              SelectCancel cancel, SelectStart start) override;
    Result<std::string> text(std::string_view prompt, std::optional<std::string_view> default_value,
                             EmptyAnswer empty) override;
    Result<bool> confirm(std::string_view prompt, bool default_value) override;
    Result<SecretString> password(std::string_view prompt, std::string_view confirmation,
                                  std::string_view mismatch) override;

private:
    PromptTheme m_theme;
    bool m_colour;
    TerminalPrompterOptions m_options;
};

// Display width of UTF-8 text in terminal columns (wide characters count two, combining marks none).
std::size_t display_width(std::string_view text);

}  // namespace vorq

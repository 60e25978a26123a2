// The prompts on a real pseudo-terminal, each run in a forked child that prints its answer:
// choice lists (highlight start, movement keys, wrap, cancel or no cancel, paging), text with and
// without default, yes/no, hidden password with confirmation, and the ends of input (Ctrl+D ends
// the prompt with an error, Ctrl+C ends the process as SIGINT does; the terminal comes back).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "pty_screen.hpp"
#include "terminal/prompt.hpp"

namespace vorq {
namespace {

namespace keys = test::keys;
using test::PtyOptions;
using test::PtyScreen;

// Runs `body` at the terminal of a child; the child prints "RESULT " and its text when done.
std::unique_ptr<PtyScreen> run_prompt(std::function<std::string()> body, PtyOptions options = {}) {
    // Sends the line with a single write call, outside stdio buffering. It ends in "\r\n" so the
    // line starts at the left edge whatever the terminal's output modes are.
    return PtyScreen::start_function(
        [body] {
            const std::string line = "RESULT " + body() + "\r\n";
            (void)!::write(STDOUT_FILENO, line.data(), line.size());
            return 0;
        },
        std::move(options));
}

// Maps the result to text: an error gives "error <message>", no choice gives "none", and a choice
// gives its index, so picking green gives "1".
std::string choice_text(const Result<std::optional<std::size_t>>& choice) {
    if (!choice) return "error " + choice.error().message();
    return *choice ? std::to_string(**choice) : std::string("none");
}

const std::vector<std::string> k_colours = {"red", "green", "blue"};

std::function<std::string()> select_colour(PromptTheme theme, SelectCancel cancel, SelectStart start) {
    // The closure copies theme, cancel and start, and builds the prompter inside the child, so all
    // terminal handling happens on the pty.
    return [=] {
        TerminalPrompter prompter(theme);
        return choice_text(prompter.select("Pick colour", k_colours, cancel, start));
    };
}

// Every prompt must hand back the terminal's starting modes and a visible cursor once the child
// has ended.
void finish(PtyScreen& screen) {
    ASSERT_TRUE(screen.wait_exit());
    EXPECT_TRUE(screen.modes_restored());
    EXPECT_TRUE(screen.cursor_visible());
}

TEST(PromptSelect, NothingHighlightedAtFirstThenMovesAndWraps) {
    auto screen = run_prompt(select_colour(PromptTheme::coloured, SelectCancel::allowed, SelectStart::no_highlight));
    ASSERT_TRUE(screen->wait_for_text("Pick colour"));
    EXPECT_FALSE(screen->shows("\u276f"));
    EXPECT_FALSE(screen->cursor_visible());
    // Trace: Enter does nothing; down gives red (index 0); up wraps to blue; j wraps to red; Tab
    // gives green; k gives red; down gives green again; space chooses it, so RESULT is 1.
    screen->send(keys::enter);  // chooses nothing while nothing is highlighted
    screen->send(keys::down);   // the first item
    ASSERT_TRUE(screen->wait_for_text("\u276f red"));
    screen->send(keys::up);     // wraps to the last
    ASSERT_TRUE(screen->wait_for_text("\u276f blue"));
    screen->send("j");          // wraps to the first
    ASSERT_TRUE(screen->wait_for_text("\u276f red"));
    screen->send(keys::tab);
    ASSERT_TRUE(screen->wait_for_text("\u276f green"));
    screen->send("k");
    ASSERT_TRUE(screen->wait_for_text("\u276f red"));
    screen->send(keys::down);
    screen->send(" ");
    ASSERT_TRUE(screen->wait_for_text("RESULT 1"));
    // The list is replaced by one summary line.
    EXPECT_TRUE(screen->shows("\u2714 Pick colour \u00b7 green"));
    // Item rows that are not highlighted start with two spaces. Their absence shows that the list
    // was erased.
    EXPECT_FALSE(screen->shows("  red"));
    EXPECT_FALSE(screen->shows("  blue"));
    finish(*screen);
}

TEST(PromptSelect, UpFirstHighlightsTheLastItem) {
    auto screen = run_prompt(select_colour(PromptTheme::coloured, SelectCancel::allowed, SelectStart::no_highlight));
    ASSERT_TRUE(screen->wait_for_text("Pick colour"));
    // Up with nothing highlighted goes to the last item, index 2.
    screen->send(keys::up);
    screen->send(keys::enter);
    ASSERT_TRUE(screen->wait_for_text("RESULT 2"));
    finish(*screen);
}

TEST(PromptSelect, EscAndQCancelAndLeaveNothing) {
    // Esc and q each cancel. An Esc alone is only known as one after the short wait times out.
    for (const std::string_view key : {keys::escape, std::string_view("q")}) {
        auto screen =
            run_prompt(select_colour(PromptTheme::coloured, SelectCancel::allowed, SelectStart::no_highlight));
        ASSERT_TRUE(screen->wait_for_text("Pick colour"));
        // The highlight is moved first, so the test shows that a cancel returns none even with an
        // item highlighted.
        screen->send(keys::down);
        ASSERT_TRUE(screen->wait_for_text("\u276f red"));
        screen->send(key);
        ASSERT_TRUE(screen->wait_for_text("RESULT none"));
        EXPECT_FALSE(screen->shows("Pick colour"));
        EXPECT_FALSE(screen->shows("red"));
        finish(*screen);
    }
}

TEST(PromptSelect, PlainThemeStartsOnTheFirstItemAndCannotBeCancelled) {
    auto screen = run_prompt(select_colour(PromptTheme::plain, SelectCancel::refused, SelectStart::first_item));
    ASSERT_TRUE(screen->wait_for_text("Pick colour:"));
    EXPECT_TRUE(screen->shows("> red"));
    // With cancel refused, Esc and q change nothing and the highlight stays on red. Down then
    // moves it to green, index 1.
    screen->send(keys::escape);
    screen->send("q");
    screen->send(keys::down);
    ASSERT_TRUE(screen->wait_for_text("> green"));
    screen->send(keys::enter);
    ASSERT_TRUE(screen->wait_for_text("RESULT 1"));
    EXPECT_TRUE(screen->shows("Pick colour: green"));
    finish(*screen);
}

TEST(PromptSelect, ALongListIsPagedOnASmallTerminal) {
    // Twelve items do not fit in 6 rows, so only a window of the list is drawn and "item 5" is not
    // yet visible.
    auto screen = run_prompt(
        [] {
            std::vector<std::string> items;
            for (int i = 0; i < 12; ++i) items.push_back("item " + std::to_string(i));
            TerminalPrompter prompter(PromptTheme::plain);
            return choice_text(prompter.select("Many", items, SelectCancel::allowed, SelectStart::first_item));
        },
        PtyOptions{.rows = 6, .cols = 40});
    ASSERT_TRUE(screen->wait_for_text("> item 0"));
    EXPECT_FALSE(screen->shows("item 5"));
    screen->send(keys::up);  // wraps to the last item, which must come into view
    ASSERT_TRUE(screen->wait_for_text("> item 11"));
    // Wrapping up to item 11 scrolls the window so item 0 leaves it, while the "Many:" heading
    // stays.
    EXPECT_FALSE(screen->shows("item 0"));
    EXPECT_TRUE(screen->shows("Many:"));
    screen->send(keys::enter);
    ASSERT_TRUE(screen->wait_for_text("RESULT 11"));
    EXPECT_TRUE(screen->shows("Many: item 11"));
    finish(*screen);
}

std::function<std::string()> text_prompt(std::optional<std::string> default_value, EmptyAnswer empty,
                                         PromptTheme theme = PromptTheme::plain) {
    // The answer is shown in brackets so that leading and trailing spaces can be seen in the
    // RESULT line.
    return [=] {
        TerminalPrompter prompter(theme);
        auto answer = prompter.text("Name", default_value ? std::optional<std::string_view>(*default_value)
                                                          : std::nullopt, empty);
        return answer ? "[" + *answer + "]" : "error " + answer.error().message();
    };
}

TEST(PromptText, EmptyAnswerTakesTheDefault) {
    auto screen = run_prompt(text_prompt("25", EmptyAnswer::refused));
    ASSERT_TRUE(screen->wait_for_text("Name [25]:"));
    // Enter on an empty line takes the default "25", even though an empty answer is refused.
    screen->send(keys::enter);
    ASSERT_TRUE(screen->wait_for_text("RESULT [25]"));
    EXPECT_TRUE(screen->shows("Name: 25"));
    finish(*screen);
}

TEST(PromptText, RequiredAnswerIsAskedAgainAndKeptAsTyped) {
    auto screen = run_prompt(text_prompt(std::nullopt, EmptyAnswer::refused));
    ASSERT_TRUE(screen->wait_for_text("Name:"));
    // Trace: the empty Enter is refused and the prompt asks again. Typing " a b" and one backspace
    // leaves " a ". Adding € and a space gives " a € ", shown without its trailing blank. Two
    // backspaces remove the space and then the whole multi-byte €, leaving " a ". Typing "c "
    // gives " a c ", kept with both its leading and trailing spaces.
    screen->send(keys::enter);
    screen->send(" a b");
    ASSERT_TRUE(screen->wait_for_text("Name:  a b"));
    screen->send(keys::backspace);
    screen->send("\xe2\x82\xac ");  // a multi-byte character, then a trailing space
    ASSERT_TRUE(screen->wait_for_text("Name:  a \xe2\x82\xac"));
    screen->send(keys::backspace);
    screen->send(keys::backspace);
    screen->send("c ");
    screen->send(keys::enter);
    ASSERT_TRUE(screen->wait_for_text("RESULT [ a c ]"));
    finish(*screen);
}

TEST(PromptText, OptionalAnswerMayBeEmptyAndColouredThemeShowsTheDefault) {
    auto empty = run_prompt(text_prompt(std::nullopt, EmptyAnswer::accepted));
    ASSERT_TRUE(empty->wait_for_text("Name:"));
    empty->send(keys::enter);
    // An accepted empty answer comes back as the empty string.
    ASSERT_TRUE(empty->wait_for_text("RESULT []"));
    finish(*empty);

    auto coloured = run_prompt(text_prompt("{}", EmptyAnswer::accepted, PromptTheme::coloured));
    ASSERT_TRUE(coloured->wait_for_text("? Name ({}) \u203a"));
    coloured->send("x");
    coloured->send(keys::enter);
    ASSERT_TRUE(coloured->wait_for_text("RESULT [x]"));
    EXPECT_TRUE(coloured->shows("\u2714 Name \u00b7 x"));
    finish(*coloured);
}

TEST(PromptConfirm, KeysAndDefault) {
    struct Case {
        bool default_value;
        std::string_view key;
        std::string expected;
        std::string summary;
    };
    // Enter takes the default, an upper-case Y is accepted, and n overrides a default of yes.
    const Case cases[] = {
        {false, keys::enter, "RESULT no", "Overwrite? no"},
        {true, keys::enter, "RESULT yes", "Overwrite? yes"},
        {false, "Y", "RESULT yes", "Overwrite? yes"},
        {true, "n", "RESULT no", "Overwrite? no"},
    };
    for (const Case& c : cases) {
        auto screen = run_prompt([d = c.default_value] {
            TerminalPrompter prompter(PromptTheme::plain);
            auto answer = prompter.confirm("Overwrite?", d);
            return answer ? std::string(*answer ? "yes" : "no") : "error";
        });
        ASSERT_TRUE(screen->wait_for_text(c.default_value ? "Overwrite? [Y/n]" : "Overwrite? [y/N]"));
        screen->send(keys::escape);
        screen->send("x");  // no meaning (and taken with the Esc before it as Alt+x)
        screen->send(c.key);
        ASSERT_TRUE(screen->wait_for_text(c.expected)) << screen->screen_text();
        EXPECT_TRUE(screen->shows(c.summary));
        finish(*screen);
    }
}

TEST(PromptPassword, NeverShownAskedAgainOnMismatchAndWhenEmpty) {
    for (const PromptTheme theme : {PromptTheme::plain, PromptTheme::coloured}) {
        auto screen = run_prompt([theme] {
            TerminalPrompter prompter(theme);
            auto password = prompter.password("Wallet password", "Confirm wallet password", "Passwords do not match");
            if (!password) return "error " + password.error().message();
            // The password holds a two-byte UTF-8 character, so the one backspace must remove only
            // the typed X.
            return std::string(password->view() == "s3cr\xc3\xa9t" ? "matched" : "wrong");
        });
        ASSERT_TRUE(screen->wait_for_text("Wallet password"));
        // Trace: the empty Enter asks again. The first entry, after the backspace, is compared
        // with "other", which fails, so the mismatch message appears and the first prompt returns.
        // The matching pair that follows gives "matched".
        screen->send(keys::enter);  // empty: asked again
        screen->send("s3cr\xc3\xa9tX");
        screen->send(keys::backspace);
        screen->send(keys::enter);
        ASSERT_TRUE(screen->wait_for_text("Confirm wallet password"));
        screen->send("other");
        screen->send(keys::enter);
        ASSERT_TRUE(screen->wait_for_text("Passwords do not match"));
        ASSERT_TRUE(screen->wait_for_text("Wallet password"));
        screen->send("s3cr\xc3\xa9t");
        screen->send(keys::enter);
        ASSERT_TRUE(screen->wait_for_text("Confirm wallet password"));
        screen->send("s3cr\xc3\xa9t");
        screen->send(keys::enter);
        ASSERT_TRUE(screen->wait_for_text("RESULT matched")) << screen->screen_text();
        // The summary stands as "[hidden]", and the mismatch message is gone once the passwords
        // match.
        EXPECT_TRUE(screen->shows("[hidden]"));
        EXPECT_FALSE(screen->shows("Passwords do not match"));
        // No typed password byte ever appears in the child's output, so nothing was echoed.
        EXPECT_EQ(screen->output().find("s3cr"), std::string::npos);
        EXPECT_EQ(screen->output().find("other"), std::string::npos);
        finish(*screen);
    }
}

// Every prompt: Ctrl+D ends it with an error, its lines stay and the last one is ended, so what
// follows starts on a line of its own.
TEST(PromptEnd, CtrlDEndsThePromptWithAnErrorOnANewLine) {
    struct Case {
        std::function<std::string()> body;
        std::string ready;
        std::string typed;
        std::string last_line;
    };
    // Each case gives the prompt's ready text, the keys typed before Ctrl+D, and the line expected
    // just above RESULT. For the lists, that line is the unhighlighted "  blue", so the list stays
    // on screen. In the coloured case, "j" first highlights red.
    const Case cases[] = {
        {text_prompt("25", EmptyAnswer::refused), "Name [25]:", "ab", "Name [25]: ab"},
        {select_colour(PromptTheme::plain, SelectCancel::refused, SelectStart::first_item), "Pick colour:", "",
         "  blue"},
        {select_colour(PromptTheme::coloured, SelectCancel::allowed, SelectStart::no_highlight), "Pick colour", "j",
         "  blue"},
        {[] {
             TerminalPrompter prompter(PromptTheme::plain);
             auto answer = prompter.confirm("Overwrite?", false);
             return answer ? std::string("answered") : "error " + answer.error().message();
         },
         "Overwrite? [y/N]", "", "Overwrite? [y/N]"},
        {[] {
             TerminalPrompter prompter(PromptTheme::plain);
             auto answer = prompter.password("Wallet password", "Confirm wallet password", "Passwords do not match");
             return answer ? std::string("answered") : "error " + answer.error().message();
         },
         "Wallet password:", "secret", "Wallet password:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ready);
        auto screen = run_prompt(c.body);
        ASSERT_TRUE(screen->wait_for_text(c.ready));
        screen->send(c.typed);
        screen->send(keys::ctrl_d);
        // Ctrl+D reaches the prompter as a byte and ends the prompt with "Cannot read from the
        // terminal".
        ASSERT_TRUE(screen->wait_for_text("RESULT error Cannot read from the terminal"));
        finish(*screen);
        const auto lines = screen->screen_lines();
        const auto result = std::find(lines.begin(), lines.end(), "RESULT error Cannot read from the terminal");
        ASSERT_NE(result, lines.end()) << screen->screen_text();
        ASSERT_NE(result, lines.begin());
        // The line just above RESULT must be the prompt's last line. This shows that the prompt
        // ended its line and RESULT started a new one.
        EXPECT_EQ(*(result - 1), c.last_line) << screen->screen_text();
    }
}

TEST(PromptEnd, CtrlCEndsTheProcessAsSigintWithTheTerminalGivenBack) {
    auto screen = run_prompt(select_colour(PromptTheme::coloured, SelectCancel::allowed, SelectStart::no_highlight));
    ASSERT_TRUE(screen->wait_for_text("Pick colour"));
    EXPECT_FALSE(screen->cursor_visible());
    screen->send(keys::ctrl_c);
    const auto end = screen->wait_exit();
    ASSERT_TRUE(end);
    // The child ends by SIGINT, not with an exit code. Even so, the modes and the cursor are
    // restored, and no RESULT is printed because body never returned.
    EXPECT_FALSE(end->exited);
    EXPECT_EQ(end->signal, SIGINT);
    EXPECT_TRUE(screen->modes_restored());
    EXPECT_TRUE(screen->cursor_visible());
    EXPECT_FALSE(screen->shows("RESULT"));
}

TEST(PromptEnd, NoTerminalOnStandardInputIsAClearError) {
    auto screen = run_prompt([] {
        // Standard input is replaced with /dev/null before the prompter is built, so setting up
        // the terminal fails before anything is drawn.
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, STDIN_FILENO);
        TerminalPrompter prompter(PromptTheme::plain);
        auto answer = prompter.confirm("Go?", true);
        // Reports the message together with its first cause.
        return answer ? std::string("answered") : answer.error().message() + ": " + answer.error().causes().front();
    });
    ASSERT_TRUE(screen->wait_for_text("RESULT Cannot set up the terminal: standard input is not a terminal"));
    EXPECT_FALSE(screen->shows("Go?"));
}

TEST(DisplayWidth, WideAndCombiningCharacters) {
    EXPECT_EQ(display_width("abc"), 3u);
    // One column for the check mark, one for the space and one for x make 3. Each of the two wide
    // characters takes 2 columns, giving 4. The combining accent adds nothing to e, giving 1.
    EXPECT_EQ(display_width("\u2714 x"), 3u);
    EXPECT_EQ(display_width("\u4e2d\u6587"), 4u);
    EXPECT_EQ(display_width("e\u0301"), 1u);
}

}  // namespace
}  // namespace vorq

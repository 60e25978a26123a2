// The grammar of `update`: its two long flags, read through the program's own parser.
#include <gtest/gtest.h>

#include "cli.hpp"

namespace vorq {
namespace {

// Puts the program name in front, where argv[0] would be, and returns either the parsed command
// line or the parser's exit with its code and text.
std::variant<Cli, ParserExit> parse(std::vector<std::string> words) {
    words.insert(words.begin(), "vorq");
    return parse_command_line(words);
}

TEST(UpdateGrammar, FlagsInAnyOrderBothAllowed) {
    struct Case {
        std::vector<std::string> words;
        bool check;
        bool yes;
    };
    const Case cases[] = {
        {{"update"}, false, false},
        {{"update", "--check"}, true, false},
        {{"update", "--yes"}, false, true},
        {{"update", "--yes", "--check"}, true, true},
        {{"--config", "v.toml", "update", "--check", "--yes"}, true, true},
    };
    for (const Case& c : cases) {
        const auto parsed = parse(c.words);
        // On failure the assertion prints the parser's own message.
        ASSERT_TRUE(std::holds_alternative<Cli>(parsed)) << std::get<ParserExit>(parsed).text;
        const Cli& cli = std::get<Cli>(parsed);
        ASSERT_TRUE(cli.command && std::holds_alternative<UpdateCommand>(*cli.command));
        const auto& command = std::get<UpdateCommand>(*cli.command);
        EXPECT_EQ(command.check, c.check);
        EXPECT_EQ(command.yes, c.yes);
    }
}

TEST(UpdateGrammar, RejectedLines) {
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"update", "-c"}, {"update", "-y"}, {"update", "--check=true"}, {"update", "now"}, {"update", "--force"}}) {
        const auto parsed = parse(words);
        ASSERT_TRUE(std::holds_alternative<ParserExit>(parsed)) << words.back();
        EXPECT_EQ(std::get<ParserExit>(parsed).code, 2) << words.back();
    }
}

TEST(UpdateGrammar, HelpNamesBothFlags) {
    const auto parsed = parse({"update", "--help"});
    ASSERT_TRUE(std::holds_alternative<ParserExit>(parsed));
    const ParserExit& help = std::get<ParserExit>(parsed);
    // Help is a parser exit with code 0, not a parsed command; its text holds the command's
    // summary and both flags' descriptions.
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.text.find("Check for and install the latest published CLI artifact"), std::string::npos) << help.text;
    EXPECT_NE(help.text.find("Only compare the local binary with the published artifact"), std::string::npos);
    EXPECT_NE(help.text.find("Skip interactive confirmation and apply the update immediately"), std::string::npos);
}

}  // namespace
}  // namespace vorq

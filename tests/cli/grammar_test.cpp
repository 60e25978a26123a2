#include <gtest/gtest.h>

#include "cli.hpp"

namespace vorq {
namespace {

Cli parse_ok(std::vector<std::string> words) {
    words.insert(words.begin(), "/usr/local/bin/vorq");
    auto parsed = parse_command_line(words);
    if (auto* exit = std::get_if<ParserExit>(&parsed)) {
        ADD_FAILURE() << exit->text;
        return {};
    }
    return std::get<Cli>(parsed);
}

ParserExit parse_exit(std::vector<std::string> words) {
    words.insert(words.begin(), "vorq");
    auto parsed = parse_command_line(words);
    if (auto* exit = std::get_if<ParserExit>(&parsed)) return *exit;
    ADD_FAILURE() << "parsed without exit";
    return {};
}

TEST(Grammar, ProgramNameAloneHasNoCommand) {
    const Cli cli = parse_ok({});
    EXPECT_FALSE(cli.command.has_value());
    EXPECT_FALSE(cli.config.has_value());
    EXPECT_EQ(parse_ok({"--config", "x.toml"}).config, "x.toml");
}

TEST(Grammar, ConfigOptionBeforeOrAfterTheCommand) {
    for (const auto& words : std::vector<std::vector<std::string>>{{"--config", "a b.toml", "version"},
                                                                  {"version", "--config", "a b.toml"},
                                                                  {"version", "--config=a b.toml"}}) {
        const Cli cli = parse_ok(words);
        EXPECT_EQ(cli.config, "a b.toml");
        ASSERT_TRUE(cli.command.has_value());
        EXPECT_TRUE(std::holds_alternative<cmd::Version>(*cli.command));
    }
}

TEST(Grammar, MenuIsACommandOfItsOwn) {
    const Cli cli = parse_ok({"menu"});
    ASSERT_TRUE(cli.command.has_value());
    EXPECT_TRUE(std::holds_alternative<cmd::Menu>(*cli.command));
}

TEST(Grammar, UsageNamesTheProgramByItsFileName) {
    auto parsed = parse_command_line({"/opt/bin/vorq-dev", "nosuch"});
    const auto& exit = std::get<ParserExit>(parsed);
    EXPECT_EQ(exit.code, 2);
    EXPECT_EQ(exit.stream, ParserExit::Stream::err);
    EXPECT_NE(exit.text.find("Usage: vorq-dev"), std::string::npos) << exit.text;
}

TEST(Grammar, HelpAndVersionExits) {
    const auto help = parse_exit({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.stream, ParserExit::Stream::out);
    const auto version = parse_exit({"dashboard", "-V"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.text, "vorq 3.0.0\n");
    EXPECT_EQ(parse_exit({"help", "nosuch"}).code, 2);
}

TEST(Grammar, StrictUnsignedNumbers) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"+7", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_unsigned(c.text, UINT64_MAX), c.value) << c.text;
    EXPECT_EQ(parse_unsigned("65535", UINT16_MAX), 65535u);
    EXPECT_EQ(parse_unsigned("65536", UINT16_MAX), std::nullopt);
}

TEST(Grammar, ReadingErrorTexts) {
    EXPECT_EQ(ReadError::missing_argument("service").text,
              "the following required argument was not provided: service");
    EXPECT_EQ(ReadError::missing_subcommand().text, "a subcommand is required but one was not provided");
    EXPECT_EQ(ReadError::invalid_subcommand("x").text, "the subcommand 'x' wasn't recognized");
}

}  // namespace
}  // namespace vorq

namespace vorq {
namespace {

TEST(Grammar, ValuesThatLookLikeCommandWordsStayValues) {
    const Cli cli = parse_ok({"config", "set", "miner.wallet", "config"});
    ASSERT_TRUE(cli.command.has_value());
    const auto& command = std::get<ConfigCommand>(*cli.command);
    const auto& set = std::get<config_command::Set>(command);
    EXPECT_EQ(set.key, "miner.wallet");
    EXPECT_EQ(set.value, "config");
}

}  // namespace
}  // namespace vorq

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

namespace vorq {
namespace {

// A small tree declared through the adapter: `prog grp leaf` with a text option, a number option,
// a flag, an option with a short form (declared the way the groups declare theirs) and an optional
// positional. Each parse gets a fresh tree, as every caller of the grammar does.
class SmallTree {
public:
    SmallTree() {
        CLI::App* group = add_group_command(m_root, "grp", "A group");
        m_leaf = add_leaf_command(*group, "leaf", "A leaf");
        add_text_option(*m_leaf, "text", "Some text", std::nullopt);
        add_u64_option(*m_leaf, "n", "A number", std::nullopt);
        add_flag(*m_leaf, "flag", "A flag");
        m_leaf->add_option("-o,--out", "A path")->type_name("OUT");
        add_text_positional(*m_leaf, "pos", "A word", std::nullopt);
        finish_grammar(m_root);
    }

    std::optional<ParserExit> parse(std::vector<std::string> words) {
        return parse_words(m_root, "prog", std::move(words));
    }
    [[nodiscard]] std::optional<std::string> value(std::string_view id) const { return text_value(*m_leaf, id); }
    [[nodiscard]] bool flag() const { return flag_value(*m_leaf, "flag"); }

private:
    CLI::App m_root{"About", "prog"};
    CLI::App* m_leaf = nullptr;
};

std::vector<std::string> leaf_words(std::vector<std::string> words) {
    words.insert(words.begin(), {"grp", "leaf"});
    return words;
}

TEST(GrammarOptionValues, EqualsFormsEmptyValuesAndShortForms) {
    struct Case {
        std::vector<std::string> words;
        std::optional<std::string> text;
        std::optional<std::string> out;
        std::optional<std::string> pos;
    };
    const Case cases[] = {
        {{"--text="}, "", std::nullopt, std::nullopt},
        {{"--text", ""}, "", std::nullopt, std::nullopt},
        {{"--text=V"}, "V", std::nullopt, std::nullopt},
        {{"--text=a=b"}, "a=b", std::nullopt, std::nullopt},
        {{"--text=", "P"}, "", std::nullopt, "P"},  // the next word is not taken as the value
        {{"--out="}, std::nullopt, "", std::nullopt},
        {{"-o=V"}, std::nullopt, "V", std::nullopt},
        {{"-o="}, std::nullopt, "", std::nullopt},
        {{"-o=", "P"}, std::nullopt, "", "P"},
        {{"-o==V"}, std::nullopt, "=V", std::nullopt},
        {{"-oV"}, std::nullopt, "V", std::nullopt},
        {{"-o", "=V"}, std::nullopt, "=V", std::nullopt},
        {{"-o", ""}, std::nullopt, "", std::nullopt},
        // Words taken as values or positionals stay exactly as typed.
        {{"--text", "--flag=x"}, "--flag=x", std::nullopt, std::nullopt},
        {{"--text", "-o="}, "-o=", std::nullopt, std::nullopt},
        {{"-o", "--text="}, std::nullopt, "--text=", std::nullopt},
        {{"--", "--text="}, std::nullopt, std::nullopt, "--text="},
        {{"P", "--text=", "-o=x"}, "", "x", "P"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        SmallTree tree;
        const auto exit = tree.parse(leaf_words(c.words));
        ASSERT_FALSE(exit.has_value()) << exit->text;
        EXPECT_EQ(tree.value("text"), c.text);
        EXPECT_EQ(tree.value("out"), c.out);
        EXPECT_EQ(tree.value("pos"), c.pos);
        EXPECT_FALSE(tree.flag());
    }
}

TEST(GrammarOptionValues, EmptyNumberFailsItsCheckInBothForms) {
    SmallTree spaced;
    const auto separate = spaced.parse(leaf_words({"--n", ""}));
    ASSERT_TRUE(separate.has_value());
    SmallTree equals;
    const auto attached = equals.parse(leaf_words({"--n="}));
    ASSERT_TRUE(attached.has_value());
    EXPECT_EQ(attached->code, 2);
    EXPECT_EQ(attached->text, separate->text);
    EXPECT_TRUE(attached->text.starts_with("error: --n: cannot parse integer from empty string\n")) << attached->text;
}

TEST(GrammarOptionValues, FlagsTakeNoValue) {
    SmallTree plain;
    ASSERT_FALSE(plain.parse(leaf_words({"--flag", "P"})).has_value());
    EXPECT_TRUE(plain.flag());
    EXPECT_EQ(plain.value("pos"), "P");

    struct Case {
        std::vector<std::string> words;
        std::string option;
        std::string value;
        std::string usage;
    };
    const std::string leaf_usage = "Usage: prog grp leaf [OPTIONS] [POS]\n";
    const Case cases[] = {
        {leaf_words({"--flag=yes"}), "--flag", "yes", leaf_usage},
        {leaf_words({"--flag=true"}), "--flag", "true", leaf_usage},
        {leaf_words({"--flag="}), "--flag", "", leaf_usage},
        {leaf_words({"P", "--flag=x", "-o", "y"}), "--flag", "x", leaf_usage},
        {leaf_words({"--help=x"}), "--help", "x", leaf_usage},
        {leaf_words({"--version="}), "--version", "", leaf_usage},
        {leaf_words({"-h=x"}), "-h", "x", leaf_usage},
        {leaf_words({"-V="}), "-V", "", leaf_usage},
        {{"grp", "--help=1"}, "--help", "1", "Usage: prog grp [OPTIONS] SUBCOMMAND\n"},
        {{"--help="}, "--help", "", "Usage: prog [OPTIONS] [SUBCOMMAND]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        SmallTree tree;
        const auto exit = tree.parse(c.words);
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(exit->code, 2);
        EXPECT_EQ(exit->stream, ParserExit::Stream::err);
        EXPECT_EQ(exit->text, "error: unexpected value '" + c.value + "' for '" + c.option +
                                  "' found; no more were expected\n\n" + c.usage +
                                  "\nFor more information, try '--help'.\n");
    }
}

// `prog grp leaf` with a secret option (--secret-key-hex), one with a short form marked secret
// (-p, --passphrase), a text option, one with a short form (-o, --out), a flag with a short form
// and a positional; `prog grp other`
// with none of the secret options, a text option and no positional; `prog grp pick` with a flag
// named like a secret option (--mnemonic) and a choice positional.
class SecretTree {
public:
    SecretTree() {
        CLI::App* group = add_group_command(m_root, "grp", "A group");
        m_leaf = add_leaf_command(*group, "leaf", "A leaf");
        add_secret_option(*m_leaf, SecretOption::secret_key_hex, "A key");
        mark_secret(m_leaf->add_option("-p,--passphrase", "A passphrase"));
        add_text_option(*m_leaf, "text", "Some text", std::nullopt);
        m_leaf->add_option("-o,--out", "A path");
        m_leaf->add_flag("-f,--force")->description("A flag");
        add_text_positional(*m_leaf, "pos", "A word", std::nullopt);
        add_text_option(*add_leaf_command(*group, "other", "Another leaf"), "text", "Some text", std::nullopt);
        CLI::App* pick = add_leaf_command(*group, "pick", "A leaf with a choice");
        add_flag(*pick, "mnemonic", "A flag named like a secret option");
        add_choice_positional(*pick, "shell", "A shell", {"bash", "zsh"}, Required::no);
        finish_grammar(m_root);
    }

    std::optional<ParserExit> parse(std::vector<std::string> words, std::vector<SecretWord>& secrets) {
        return parse_words(m_root, "prog", std::move(words), &secrets);
    }
    [[nodiscard]] CLI::App& leaf() const { return *m_leaf; }

private:
    CLI::App m_root{"About", "prog"};
    CLI::App* m_leaf = nullptr;
};

const std::string k_key = "--secret-key-hex";
const std::size_t k_after_key = k_key.size() + 1;  // where the value starts in "--secret-key-hex=K"

TEST(GrammarSecretWords, EveryFormOfASecretValueIsFoundAndReadWhole) {
    struct Case {
        std::vector<std::string> words;   // after "grp leaf"
        std::vector<SecretWord> secrets;  // counted from "grp"
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {{k_key, "K"}, {{3, 0}}, "K"},
        {{k_key + "=K"}, {{2, k_after_key}}, "K"},
        {{k_key + "=a=b"}, {{2, k_after_key}}, "a=b"},
        {{k_key + "="}, {{2, k_after_key}}, ""},
        {{k_key, "--text"}, {{3, 0}}, "--text"},
        {{"--text", k_key, k_key, "K"}, {{5, 0}}, "K"},
        {{"-p", "S"}, {{3, 0}}, std::nullopt},
        {{"-pS"}, {{2, 2}}, std::nullopt},
        {{"-p=S"}, {{2, 3}}, std::nullopt},
        {{"-fpS"}, {{2, 3}}, std::nullopt},  // after a short flag in the same word
        {{"P", "--passphrase=S", k_key, "K"}, {{3, 13}, {5, 0}}, "K"},
        {{"--", k_key + "=K"}, {}, std::nullopt},
        {{"--text=" + k_key + "=K"}, {}, std::nullopt},
        // A secret option's name as another option's value, and the word after it, on a line that
        // stands (the positional takes that word): neither is a secret.
        {{"--text=--passphrase", "S"}, {}, std::nullopt},
        {{"-o--passphrase=A", "S"}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        SecretTree tree;
        std::vector<SecretWord> secrets;
        const auto exit = tree.parse(leaf_words(c.words), secrets);
        ASSERT_FALSE(exit.has_value()) << exit->text;
        EXPECT_EQ(secrets, c.secrets);
        const auto key = take_secret_value(tree.leaf(), SecretOption::secret_key_hex);
        EXPECT_EQ(key ? std::optional<std::string>(key->view()) : std::nullopt, c.key);
        // Taken out: the parse result keeps nothing of it.
        for (const std::string& kept : tree.leaf().get_option(k_key)->results()) EXPECT_EQ(kept, "");
    }
}

TEST(GrammarSecretWords, FoundAlsoInARejectedLineAndHiddenFromHelp) {
    SecretTree tree;
    EXPECT_TRUE(is_secret_option(*tree.leaf().get_option(k_key)));
    EXPECT_FALSE(is_secret_option(*tree.leaf().get_option("--force")));
    std::vector<SecretWord> secrets;
    const auto refused = tree.parse(leaf_words({k_key, "K", "--force=1", k_key + "=L"}), secrets);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, 2);
    EXPECT_EQ(secrets, (std::vector<SecretWord>{{3, 0}, {5, k_after_key}}));
    const std::string help = help_text(tree.leaf(), "prog");
    EXPECT_NE(help.find("  --secret-key-hex SECRET_KEY_HEX\n"), std::string::npos) << help;
    std::string unnamed = help;  // the help less the option's own name shows nothing of the mark
    for (auto at = unnamed.find(k_key); at != std::string::npos; at = unnamed.find(k_key))
        unnamed.erase(at, k_key.size());
    EXPECT_EQ(unnamed.find("secret"), std::string::npos) << help;
}

TEST(GrammarSecretWords, OnlyTheListedNamesCanBeMarkedSecret) {
    CLI::App root{"About", "prog"};
    EXPECT_THROW(mark_secret(root.add_option("-k,--key", "A key")), std::logic_error);
    EXPECT_TRUE(is_secret_option_name("secret-key-hex"));
    EXPECT_TRUE(is_secret_option_name("mnemonic"));
    EXPECT_TRUE(is_secret_option_name("passphrase"));
    EXPECT_FALSE(is_secret_option_name("secret_key_hex"));
    EXPECT_FALSE(is_secret_option_name("password-env"));
}

// A value typed to a secret option's name wherever the name takes none (a command without that
// option, a flag of that name, the name standing as a value or a positional), and the words after
// a secret value up to the next option word, are masked in the report of the rejected line and
// counted among its secret words; other words are reported as they are, in the order typed.
TEST(GrammarSecretWords, ValuesTypedToASecretNameElsewhereAreMaskedInTheRejection) {
    struct Case {
        std::vector<std::string> words;
        std::string message;              // the report's first line, after "error: "
        std::vector<SecretWord> secrets;  // counted from the first word
    };
    const Case cases[] = {
        {{"grp", "other", "--secret-key-hex", "K1"}, "The following arguments were not expected: --secret-key-hex ***",
         {{3, 0}}},
        {{"grp", "other", "--secret-key-hex=K1"}, "The following argument was not expected: --secret-key-hex=***",
         {{2, k_after_key}}},
        // The words after the value, up to the next option word, are part of it (a phrase typed
        // without quotes); the option word and what follows it are shown.
        {{"grp", "other", "--passphrase", "two words", "extra"},
         "The following arguments were not expected: --passphrase *** ***", {{3, 0}, {4, 0}}},
        {{"grp", "other", "--mnemonic", "w1", "w2", "w3", "--x", "y"},
         "The following arguments were not expected: --mnemonic *** *** *** --x y", {{3, 0}, {4, 0}, {5, 0}}},
        {{"grp", "other", "--mnemonic=w1", "w2", "w3"},
         "The following arguments were not expected: --mnemonic=*** *** ***", {{2, 11}, {3, 0}, {4, 0}}},
        // The report's own words stay, even when the secret is one of them.
        {{"grp", "other", "--passphrase", "following", "x"},
         "The following arguments were not expected: --passphrase *** ***", {{3, 0}, {4, 0}}},
        // A value that fills a positional with a check: masked in the check's message.
        {{"grp", "pick", "--passphrase", "S3CRET"}, "SHELL: *** not in {bash,zsh}", {{3, 0}}},
        // A flag named like a secret option: given a value, or followed by an unexpected word.
        {{"grp", "pick", "--mnemonic=a b c"}, "unexpected value '***' for '--mnemonic' found; no more were expected",
         {{2, 11}}},
        // The word after it counts even where a positional takes it, and so do the words after that one.
        {{"grp", "pick", "--mnemonic", "bash", "a b c"}, "The following argument was not expected: ***",
         {{3, 0}, {4, 0}}},
        {{"grp", "pick", "bash", "--mnemonic", "a b c"}, "The following argument was not expected: ***", {{4, 0}}},
        // An unknown option word after the name is taken as its value; a known one is not.
        {{"grp", "other", "--passphrase", "-x"}, "The following arguments were not expected: --passphrase ***",
         {{3, 0}}},
        {{"grp", "other", "--passphrase", "--text", "T"}, "The following argument was not expected: --passphrase",
         {}},
        // The name taken as another option's value, or as a positional, still carries a secret.
        {{"grp", "other", "--text", "--passphrase", "S", "T"}, "The following arguments were not expected: *** ***",
         {{4, 0}, {5, 0}}},
        {{"grp", "leaf", "--", "--passphrase", "S"}, "The following arguments were not expected: -- ***", {{4, 0}}},
        // The same attached to that option's name: the text after the name's own "=" (from that
        // byte of the word on), or else the next word unless it is an option of the command.
        {{"grp", "other", "--text=--passphrase", "S", "T"}, "The following arguments were not expected: *** ***",
         {{3, 0}, {4, 0}}},
        {{"grp", "other", "--text=--passphrase=A", "B", "--x", "y"},
         "The following arguments were not expected: *** --x y", {{2, 20}, {3, 0}}},
        {{"grp", "other", "--text=--passphrase", "-x"}, "The following argument was not expected: ***", {{3, 0}}},
        {{"grp", "leaf", "--text=--passphrase", "--force", "S", "T"}, "The following argument was not expected: T",
         {}},
        {{"grp", "leaf", "-o=--passphrase", "S", "T"}, "The following argument was not expected: ***",
         {{3, 0}, {4, 0}}},
        {{"grp", "leaf", "-o--passphrase", "S", "T"}, "The following argument was not expected: ***",
         {{3, 0}, {4, 0}}},
        {{"grp", "leaf", "-o=--passphrase=A", "B", "C"}, "The following argument was not expected: ***",
         {{2, 16}, {3, 0}, {4, 0}}},
        {{"grp", "leaf", "-fo--passphrase=A", "B", "C"}, "The following argument was not expected: ***",
         {{2, 16}, {3, 0}, {4, 0}}},  // after a short flag in the same word
        // And attached to an option the command does not have, or to a flag.
        {{"grp", "other", "--bogus=--passphrase", "S7x"},
         "The following arguments were not expected: --bogus=--passphrase ***", {{3, 0}}},
        {{"grp", "leaf", "--force=--passphrase=Pq7x", "S7x"},
         "unexpected value '--passphrase=***' for '--force' found; no more were expected", {{2, 21}, {3, 0}}},
        // On the command that declares it, the value is the option's own, and the words after it up
        // to the next option word are part of it: words after that option word are shown.
        {{"grp", "leaf", "--passphrase", "P", "Q", "R", "--force", "S"},
         "The following arguments were not expected: *** S", {{3, 0}, {4, 0}, {5, 0}}},
        // Before the command word: the command words after it count too.
        {{"--passphrase", "P", "grp", "other"}, "The following arguments were not expected: --passphrase ***",
         {{1, 0}, {2, 0}, {3, 0}}},
        // No secret name: every word is shown, in the order typed.
        {{"grp", "other", "--pass", "P", "Q"}, "The following arguments were not expected: --pass P Q", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        SecretTree tree;
        std::vector<SecretWord> secrets;
        const auto exit = tree.parse(c.words, secrets);
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(exit->code, 2);
        EXPECT_EQ(exit->text.substr(0, exit->text.find('\n')), "error: " + c.message);
        EXPECT_EQ(secrets, c.secrets);
    }
}

// A flag named like a secret option followed by a word its command accepts: the line stands and
// the word is no secret.
TEST(GrammarSecretWords, AnAcceptedWordAfterAFlagNamedLikeASecretIsNoSecret) {
    SecretTree tree;
    std::vector<SecretWord> secrets;
    const auto exit = tree.parse({"grp", "pick", "--mnemonic", "zsh"}, secrets);
    ASSERT_FALSE(exit.has_value()) << exit->text;
    EXPECT_TRUE(secrets.empty());
}

}  // namespace
}  // namespace vorq

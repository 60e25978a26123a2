// The grammars of `bridge`, `dao`, `bright-fold` and `calvessa`: readings of typed command lines
// through the program's own parser and readers, and the rejections of the real binary.
#include <gtest/gtest.h>

#include "cli.hpp"
#include "gateways_test_env.hpp"

namespace vorq::test {
namespace {

// Checks how the command-line parser reads the bridge, dao, bright-fold and calvessa groups, and
// how the real binary rejects bad lines and prints help. command_of prepends the program name,
// calls parse_command_line, and records a test failure and returns a default T when the parser
// exits or reads a different command; variant_of narrows the result to one alternative of a
// group's variant the same way. The rejection and help tests run the binary through run_vorq and
// check the exit code and the streams. Help text is matched in order by searching each expected
// line from where the previous one was found.
template <class T>
T command_of(std::vector<std::string> words) {
    words.insert(words.begin(), "vorq");
    auto parsed = parse_command_line(words);
    if (auto* exit = std::get_if<ParserExit>(&parsed)) {
        ADD_FAILURE() << "rejected: " << exit->text;
        return T{};
    }
    const Cli& cli = std::get<Cli>(parsed);
    if (!cli.command || !std::holds_alternative<T>(*cli.command)) {
        ADD_FAILURE() << "another command was read";
        return T{};
    }
    return std::get<T>(*cli.command);
}

template <class V, class Group>
V variant_of(const std::vector<std::string>& words) {
    const Group group = command_of<Group>(words);
    EXPECT_TRUE(std::holds_alternative<V>(group)) << words.at(1);
    return std::holds_alternative<V>(group) ? std::get<V>(group) : V{};
}

TEST(GatewayGrammar, BridgeReadings) {
    using namespace bridge_command;
    // No count gives 10; 0 is kept as zero, and the largest 64-bit unsigned value is accepted.
    EXPECT_EQ((variant_of<History, BridgeCommand>({"bridge", "history"}).n), 10u);
    EXPECT_EQ((variant_of<History, BridgeCommand>({"bridge", "history", "0"}).n), 0u);
    EXPECT_EQ((variant_of<History, BridgeCommand>({"bridge", "history", "18446744073709551615"}).n), UINT64_MAX);
    // After "--" an ID starting with "-" is taken as the ID, and its slashes and dots stay raw at
    // parse time.
    EXPECT_EQ((variant_of<Get, BridgeCommand>({"bridge", "get", "--", "-x/../y"}).id), "-x/../y");
    variant_of<bridge_command::Status, BridgeCommand>({"bridge", "status"});
    variant_of<Pending, BridgeCommand>({"bridge", "pending"});
    variant_of<Chains, BridgeCommand>({"bridge", "chains"});
    // Options are read by name, so any order fills the same fields.
    const Transfer transfer = variant_of<Transfer, BridgeCommand>(
        {"bridge", "transfer", "--token", "VORQ", "--amount", "2.5", "--to-chain", "eth", "--from-chain", "vorq"});
    EXPECT_EQ(transfer.from_chain, "vorq");
    EXPECT_EQ(transfer.to_chain, "eth");
    EXPECT_EQ(transfer.amount, 2.5);
    EXPECT_EQ(transfer.token, "VORQ");
    // "-1e3" is taken as the amount value rather than an option, giving -1000.
    EXPECT_EQ((variant_of<Transfer, BridgeCommand>(
                   {"bridge", "transfer", "--from-chain", "a", "--to-chain", "b", "--amount", "-1e3", "--token", "T"})
                   .amount),
              -1000.0);
}

TEST(GatewayGrammar, DaoReadings) {
    using namespace dao_command;
    // An ID with a space is one word and stays whole.
    EXPECT_EQ((variant_of<Proposal, DaoCommand>({"dao", "proposal", "p 1"}).id), "p 1");
    // The vote is free text at parse time: "perhaps" is read without complaint.
    const Vote vote = variant_of<Vote, DaoCommand>({"dao", "vote", "--vote", "perhaps", "--proposal-id", "9"});
    EXPECT_EQ(vote.proposal_id, "9");
    EXPECT_EQ(vote.vote, "perhaps");
    variant_of<dao_command::Status, DaoCommand>({"dao", "status"});
    variant_of<Proposals, DaoCommand>({"dao", "proposals"});
    variant_of<Treasury, DaoCommand>({"dao", "treasury"});
    variant_of<Params, DaoCommand>({"dao", "params"});
}

TEST(GatewayGrammar, LayerFundReadings) {
    // These two groups parse to plain enumerations, so each word is compared with its enumerator
    // directly.
    const std::pair<std::string, BrightFoldCommand> bright_fold[] = {{"status", BrightFoldCommand::status},
                                                                     {"grants", BrightFoldCommand::grants},
                                                                     {"projects", BrightFoldCommand::projects},
                                                                     {"balance", BrightFoldCommand::balance}};
    for (const auto& [word, command] : bright_fold)
        EXPECT_EQ(command_of<BrightFoldCommand>({"bright-fold", word}), command);
    const std::pair<std::string, CalvessaCommand> calvessa[] = {{"status", CalvessaCommand::status},
                                                                {"missions", CalvessaCommand::missions},
                                                                {"proposals", CalvessaCommand::proposals},
                                                                {"balance", CalvessaCommand::balance}};
    for (const auto& [word, command] : calvessa) EXPECT_EQ(command_of<CalvessaCommand>({"calvessa", word}), command);
}

// Each rejected line ends with code 2 before any handler runs; `message` is part of the report.
TEST(GatewayGrammar, RejectionsThroughTheBinary) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // history takes an unsigned count, so "-1" fails as an invalid digit like "ten"; a word from
    // one layer group is unknown in the other, and an extra word after calvessa status is named in
    // the error.
    const Case cases[] = {
        {{"bridge"}, "Usage"},
        {{"bridge", "history", "ten"}, "invalid digit found in string"},
        {{"bridge", "history", "-1"}, "invalid digit found in string"},
        {{"bridge", "get"}, "ID"},
        {{"bridge", "transfer", "--from-chain", "a", "--to-chain", "b", "--amount", "ten", "--token", "T"},
         "invalid float literal"},
        {{"bridge", "transfer", "--from-chain", "a", "--to-chain", "b", "--amount", "1"}, "--token"},
        {{"bridge", "send"}, "A subcommand is required"},
        {{"dao"}, "Usage"},
        {{"dao", "proposal"}, "ID"},
        {{"dao", "vote", "--proposal-id", "1"}, "--vote"},
        {{"bright-fold"}, "Usage"},
        {{"bright-fold", "missions"}, "A subcommand is required"},
        {{"calvessa"}, "Usage"},
        {{"calvessa", "grants"}, "A subcommand is required"},
        {{"calvessa", "status", "extra"}, "extra"},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.args = c.args;
        const RunResult r = run_vorq(options);
        // Code 2 with an empty standard output shows the line was refused before any handler ran.
        EXPECT_EQ(r.code, 2) << c.args.back() << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(GatewayGrammar, HelpNamesTheGroupsAndTheirSubcommands) {
    struct Case {
        std::string group;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"bridge",
         {"L2 bridge gateway", "Bridge health + state", "List pending cross-chain transfers",
          "Show completed transfers (last N)", "Get transfer by ID", "Supported chains",
          "Initiate a bridge transfer (dry-run in Phase 3)"}},
        {"dao",
         {"L2 DAO governance", "DAO health + governance summary", "List active proposals", "Show proposal detail by ID",
          "Vote on a proposal (dry-run in Phase 3)", "Treasury balance + allocation", "Active DAO parameters"}},
        {"bright-fold",
         {"L5 Bright Fold humanitarian layer", "Health check the Bright Fold daemon", "List all grants",
          "List all projects", "Show fund balance"}},
        {"calvessa",
         {"L6 Calvessa space layer", "Health check the Calvessa daemon", "List all missions",
          "List all research proposals", "Show fund balance"}},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.args = {c.group, "--help"};
        const RunResult r = run_vorq(options);
        EXPECT_EQ(r.code, 0);
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            const std::size_t found = r.out.find(line, at);
            EXPECT_NE(found, std::string::npos) << c.group << ": " << line << "\n" << r.out;
            // Moving at to each match start forces the expected lines to appear in the listed
            // order.
            if (found != std::string::npos) at = found;
        }
    }
    RunOptions options;
    options.args = {"dao", "vote", "--help"};
    const RunResult vote = run_vorq(options);
    // The vote help lists the three choices, although the parser accepts any text for --vote.
    EXPECT_NE(vote.out.find("yes | no | abstain"), std::string::npos) << vote.out;
    // The root help lists the groups in their places.
    options.args = {"--help"};
    const std::string root = run_vorq(options).out;
    std::size_t at = 0;
    // The two leading spaces and the trailing space match whole command names at the start of help
    // lines, so "dao" cannot be found inside another word.
    for (const char* word :
         {"  config ", "  bridge ", "  dao ", "  topology ", "  bright-fold ", "  calvessa ", "  help "}) {
        const std::size_t found = root.find(word, at);
        EXPECT_NE(found, std::string::npos) << word << "\n" << root;
        if (found != std::string::npos) at = found;
    }
}

}  // namespace
}  // namespace vorq::test
